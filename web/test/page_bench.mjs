// How fast programs run in the web page against the terminal program: the time from Enter
// to the line the program prints, measured in the page, against the whole terminal-program
// run of the same lines. A benchmark, not a test: it prints figures and always exits 0.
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
const server = http.createServer((req, res) => {
  const file = path.join(site, path.basename(new URL(req.url, 'http://x').pathname) || 'index.html');
  if (!fs.existsSync(file)) { res.writeHead(404); res.end(); return; }
  res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
  fs.createReadStream(file).pipe(res);
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const chromium = process.env.CHROMIUM || ['/usr/bin/chromium', '/usr/bin/chromium-browser'].find(fs.existsSync);
const args = ['--disable-gpu', '--disable-background-networking', '--no-first-run'];
if (process.getuid?.() === 0) args.push('--no-sandbox');
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tessaly-bench-'));
const browser = await puppeteer.launch({ executablePath: chromium, headless: true, args, userDataDir: profile });
const page = await browser.newPage();
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

for (const [name, lines] of Object.entries(workloads)) {
  const inPage = [], native = [];
  for (let i = 0; i < runs; i++) {
    await page.goto(`http://127.0.0.1:${server.address().port}/index.html?size=1000`);
    await page.waitForFunction(() => window.tessalyModule);
    for (const l of [...lines.slice(0, -1), 'print "ready']) {
      await page.focus('#input'); await page.keyboard.type(l); await page.keyboard.press('Enter');
    }
    await page.waitForFunction(() => [...document.querySelectorAll('#history div')].some((d) => d.textContent === 'ready'));
    await page.evaluate(() => {
      window.lineDone = new Promise((resolve) => {
        const h = document.querySelector('#history');
        const start = performance.now();
        const seen = new MutationObserver(() => {
          const last = h.lastElementChild;
          if (last && !last.classList.contains('typed') && last.textContent.trim()) {
            seen.disconnect();
            resolve(performance.now() - start);
          }
        });
        seen.observe(h, { childList: true, subtree: true, characterData: true });
      });
    });
    await page.focus('#input'); await page.keyboard.type(lines[lines.length - 1]);
    await page.keyboard.press('Enter');
    inPage.push(await page.evaluate(() => window.lineDone));
    const t0 = performance.now();
    spawnSync(nativeCli, [], { input: lines.join('\n') + '\n' });
    native.push(performance.now() - t0);
  }
  const p = median(inPage), n = median(native);
  console.log(`${name}: page ${(p / 1000).toFixed(3)} s, terminal program ${(n / 1000).toFixed(3)} s, ratio ${(p / n).toFixed(2)}`);
}
await browser.close();
server.close();
fs.rmSync(profile, { recursive: true, force: true });
