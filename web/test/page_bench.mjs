// How fast programs run in the web page against the terminal program: the time from Enter
// to the line the program prints, measured in the page, against the whole terminal-program
// run of the same lines; the page served cross-origin isolated (the interpreter in a
// worker) and plainly (on the page's thread). A benchmark, not a test: it prints figures and
// always exits 0.
//
//   node page_bench.mjs SITE_DIR NATIVE_CLI [RUNS]
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const [site, nativeCli, runsArg] = process.argv.slice(2);
const runs = Number(runsArg) || 3;
const workloads = {
  'fib 25': ['to fib :n', 'if :n < 2 [output :n]', 'output (fib :n - 1) + (fib :n - 2)', 'end',
             'print fib 25'],
  'turtle 200,000 steps': ['cs repeat 200000 [fd 1 rt 0.5] print "done'],
};
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.data': 'application/octet-stream' };
const isolation = { 'Cross-Origin-Opener-Policy': 'same-origin', 'Cross-Origin-Embedder-Policy': 'require-corp' };
async function serve(isolated) {
  const server = http.createServer((req, res) => {
    const file = path.join(site, path.basename(new URL(req.url, 'http://x').pathname) || 'index.html');
    if (!fs.existsSync(file)) { res.writeHead(404); res.end(); return; }
    res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream',
      ...(isolated ? isolation : {}) });
    fs.createReadStream(file).pipe(res);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return server;
}
const servers = { worker: await serve(true), page: await serve(false) };
const chromium = process.env.CHROMIUM || ['/usr/bin/chromium', '/usr/bin/chromium-browser'].find(fs.existsSync);
const args = ['--disable-gpu', '--disable-background-networking', '--no-first-run'];
if (process.getuid?.() === 0) args.push('--no-sandbox');
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tessaly-bench-'));
const browser = await puppeteer.launch({ executablePath: chromium, headless: true, args, userDataDir: profile });
const page = await browser.newPage();
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// The time from Enter to the program's printed line.
async function timeLine(line) {
  // The clock starts at the Enter key (the line is put into the input line whole, so that
  // the typing is not timed).
  await page.$eval('#input', (input, text) => { input.value = text; }, line);
  await page.evaluate(() => {
    window.lineDone = new Promise((resolve) => {
      const h = document.querySelector('#history');
      let start = 0;
      document.querySelector('#input').addEventListener('keydown', (e) => {
        if (e.key === 'Enter') start = performance.now();
      }, { capture: true, once: true });
      const seen = new MutationObserver(() => {
        const last = h.lastElementChild;
        if (start && last && !last.classList.contains('typed') && last.textContent.trim()) {
          seen.disconnect();
          resolve(performance.now() - start);
        }
      });
      seen.observe(h, { childList: true, subtree: true, characterData: true });
    });
  });
  await page.focus('#input');
  await page.keyboard.press('Enter');
  return page.evaluate(() => window.lineDone);
}

// The workload's last line in a freshly loaded page at `url`, and once more after it (the
// browser compiles the hot WebAssembly functions better while the first run goes on).
async function inPage(url, lines) {
  await page.goto(url);
  await page.waitForFunction(() => window.tessalyMode);
  for (const l of [...lines.slice(0, -1), 'print "ready']) {
    await page.focus('#input'); await page.keyboard.type(l); await page.keyboard.press('Enter');
  }
  await page.waitForFunction(() => [...document.querySelectorAll('#history div')].some((d) => d.textContent === 'ready'));
  const first = await timeLine(lines[lines.length - 1]);
  return [first, await timeLine(lines[lines.length - 1])];
}

// The terminal program's whole run of `lines`, in milliseconds.
function nativeRun(lines) {
  const t0 = performance.now();
  spawnSync(nativeCli, [], { input: lines.join('\n') + '\n' });
  return performance.now() - t0;
}
// Its start-up and exit alone, which the page's figures do not hold.
const startup = median(Array.from({ length: 5 }, () => nativeRun(['bye'])));
console.log(`terminal program start-up and exit: ${(startup / 1000).toFixed(3)} s`);

const s = (t) => (t / 1000).toFixed(3) + ' s';
for (const [name, lines] of Object.entries(workloads)) {
  const times = { worker: [[], []], page: [[], []], native: [] };
  for (let i = 0; i < runs; i++) {
    for (const mode of ['worker', 'page']) {
      const [first, again] = await inPage(`http://127.0.0.1:${servers[mode].address().port}/index.html?size=1000`, lines);
      times[mode][0].push(first);
      times[mode][1].push(again);
    }
    times.native.push(nativeRun(lines));
  }
  const n = median(times.native);
  console.log(`${name}: terminal program ${s(n)}`);
  for (const [mode, where] of [['worker', 'with a worker'], ['page', 'on its own thread']]) {
    const [first, again] = times[mode].map(median);
    const ratio = (t) => `${(t / n).toFixed(2)}x (${(t / (n - startup)).toFixed(2)}x without start-up)`;
    console.log(`  page ${where}: first run ${s(first)}, ${ratio(first)}; again ${s(again)}, ${ratio(again)}`);
  }
}
await browser.close();
Object.values(servers).forEach((s) => s.close());
fs.rmSync(profile, { recursive: true, force: true });
