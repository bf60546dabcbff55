// The web page in headless Chromium, used as a person would: typing Logo into the console,
// drawing (the same pixels as the terminal program draws), Halt of a forever, the editor,
// a saved workspace found again after the page is reloaded, an error message and a label.
// The checks run twice: with the page served by web/serve.py, cross-origin isolated, so that
// the interpreter runs in a worker; and from a plain static server, where it runs on the
// page's own thread.
//
//   node browser_test.mjs SITE_DIR NATIVE_CLI [SCREENSHOT.png]
// Chromium is found on PATH (or in $CHROMIUM). Prints one line per check; exits 1 on a failure.
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const [site, nativeCli, screenshot] = process.argv.slice(2);
const SIZE = 300;
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.data': 'application/octet-stream', '.png': 'image/png' };

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const name of ['chromium', 'chromium-browser']) {
      const p = path.join(dir, name);
      if (fs.existsSync(p)) return p;
    }
  }
  return null;
}

// The same drawing made by the terminal program, served beside the page for comparison.
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'tessaly-web-'));
const drawing = 'repeat 4 [fd 100 rt 90] rt 45 fd 60';
const opened = path.join(scratch, 'opened.lg');
fs.writeFileSync(opened, 'to opened\nprint [from the file]\nend\n');
spawnSync(nativeCli, ['-w', String(SIZE), '-h', String(SIZE), '--save-png', path.join(scratch, 'native.png')],
  { input: drawing + '\n' });

// A plain static server.
async function servePlain() {
  const server = http.createServer((req, res) => {
    const file = path.join(site, path.basename(new URL(req.url, 'http://localhost').pathname) || 'index.html');
    if (!fs.existsSync(file)) { res.writeHead(404); res.end(); return; }
    res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(res);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return { port: server.address().port, close: () => server.close() };
}
// The page's own server on a free port.
async function serveIsolated() {
  const servePy = path.join(path.dirname(new URL(import.meta.url).pathname), '..', 'serve.py');
  const child = spawn('python3', [servePy, site, '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const line = await new Promise((resolve, reject) => {
    child.stdout.once('data', (d) => resolve(String(d)));
    child.once('exit', () => reject(new Error('web/serve.py ended')));
  });
  return { port: Number(/localhost:(\d+)/.exec(line)[1]), close: () => child.kill() };
}
const servers = { worker: await serveIsolated(), page: await servePlain() };
// The terminal program's drawing, handed to the page.
const nativePng = 'data:image/png;base64,' + fs.readFileSync(path.join(scratch, 'native.png')).toString('base64');

const chromium = findChromium();
if (!chromium) { console.log('chromium not found: skipped'); process.exit(77); }
const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync'];
if (process.getuid?.() === 0) args.push('--no-sandbox');
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tessaly-chromium-'));
const browser = await puppeteer.launch({ executablePath: chromium, headless: true, args, userDataDir: profile });
let failures = 0;
function check(what, ok, detail = '') {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}${ok || !detail ? '' : ': ' + detail}`);
  if (!ok) failures++;
}

let page, base, mode;
async function open() {
  await page.goto(base + `index.html?size=${SIZE}`);
  await page.waitForFunction(() => window.tessalyMode && document.querySelector('#history'), { timeout: 30000 });
}
async function type(line) {
  await page.focus('#input');
  await page.keyboard.type(line);
  await page.keyboard.press('Enter');
}
const historyText = () => page.$eval('#history', (h) => h.innerText);
// Waits for a history line that is exactly `text` (a printed line, not the typed one).
async function waitForHistory(text, timeout = 10000) {
  try {
    await page.waitForFunction((t) => [...document.querySelectorAll('#history div')].some((d) => d.textContent === t),
      { timeout }, text);
    return true;
  } catch { return false; }
}
const dialogs = []; // the questions the page asked (confirm), each answered yes

async function checks() {
  await open();
  check('the interpreter runs where it should', await page.evaluate(() => window.tessalyMode) === mode);
  await type('print 3 + 4');
  check('a typed line prints its result', await waitForHistory('7'));

  await type('print :nothing');
  check('an error shows its message', await waitForHistory('nothing has no value'));

  await type('print readword');
  await type('hello');
  check('a program reads a typed line', await waitForHistory('hello'));
  // Up recalls the newest line first, then older ones; Down goes back towards the newest.
  await page.focus('#input');
  const recalled = [];
  for (const key of ['ArrowUp', 'ArrowUp', 'ArrowDown']) {
    await page.keyboard.press(key);
    recalled.push(await page.$eval('#input', (i) => i.value));
  }
  check('Up and Down recall the typed lines', recalled.join('|') === 'hello|print readword|hello',
    recalled.join('|'));
  await page.$eval('#input', (i) => { i.value = ''; });

  await type('cs ' + drawing);
  await type('print "drawn');
  await waitForHistory('drawn');
  const differing = await page.evaluate(async (png) => {
    const img = new Image();
    img.src = png;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.width; c.height = img.height;
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0);
    const want = g.getImageData(0, 0, c.width, c.height).data;
    const got = document.querySelector('#picture-canvas').getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let n = 0;
    for (let i = 0; i < want.length; i += 4)
      if (want[i] !== got[i] || want[i + 1] !== got[i + 1] || want[i + 2] !== got[i + 2]) n++;
    return n;
  }, nativePng);
  check('the drawing has the terminal program\'s pixels', differing === 0, `${differing} pixels differ`);

  await type('forever [fd 1 rt 1]');
  await new Promise((r) => setTimeout(r, 500));
  // A timer of the page's own fires on time while the program runs.
  const late = await page.evaluate(() => new Promise((resolve) => {
    const t = performance.now();
    setTimeout(() => resolve(performance.now() - t - 20), 20);
  }));
  check(`the page answers while a forever runs (a timer ${Math.round(late)} ms late)`, late < 100);
  // The time from the click to "Stopping..." in the history, measured in the page itself.
  await page.evaluate(() => {
    window.haltLatency = new Promise((resolve) => {
      const h = document.querySelector('#history');
      const seen = new MutationObserver(() => {
        if (h.innerText.includes('Stopping...')) { seen.disconnect(); resolve(performance.now() - window.haltClicked); }
      });
      seen.observe(h, { childList: true, subtree: true, characterData: true });
      document.querySelector('#halt').addEventListener('click', () => { window.haltClicked = performance.now(); }, { once: true, capture: true });
    });
  });
  await page.click('#halt');
  const stopped = await waitForHistory('Stopping...', 3000);
  check('Halt stops a forever', stopped);
  const halted = stopped ? await page.evaluate(() => window.haltLatency) : Infinity;
  await type('print "after');
  check('the next line runs after Halt', await waitForHistory('after'));
  check(`Halt is answered within 100 ms (${Math.round(halted)} ms)`, halted < 100);

  await type('forever [fd 1 rt 1]');
  await new Promise((r) => setTimeout(r, 300));
  await page.click('#pause');
  check('Pause stops a running line at a prompt', await waitForHistory('Pausing...', 3000));
  await type('continue');
  await new Promise((r) => setTimeout(r, 300));
  await page.click('#halt');
  check('Halt ends the line continued after a pause', await waitForHistory('Stopping...', 3000));
  if (mode === 'worker') {
    // The worker reads Halt at the interrupt check, also where the program does not yield
    // (on the page's thread that would freeze the page).
    await type('cleartext noyield forever [fd 1 rt 1]');
    await new Promise((r) => setTimeout(r, 300));
    await page.click('#halt');
    check('Halt stops a forever that does not yield', await waitForHistory('Stopping...', 3000));
    await type('yield');
  }

  await type('load "examples/spiral');
  await type('spiral 3 91');
  await type('print "spiralled');
  check('an example loads by name and runs', await waitForHistory('spiralled'));

  await page.click('#tutorialbutton');
  await page.waitForSelector('#help:not([hidden])', { timeout: 5000 });
  await page.waitForFunction(() => document.querySelector('#helppage').innerText.length > 0);
  const lesson = await page.$eval('#helppage', (p) => p.innerText);
  check('the tutorial opens from its button', lesson.includes('Lesson 1'), lesson.slice(0, 200));
  await page.click('#helpclose');

  // A window made by a program: a list box and a button whose instructions read it.
  await type('dialogcreate "main "d [Pick one] 40 40 200 120');
  await type('listboxcreate "d "colours 10 10 100 80');
  await type('foreach [red green blue] [listboxaddstring "colours ?]');
  await type('buttoncreate "d "b "Show 120 10 60 20 [print listboxgetselect "colours]');
  await type('print "made');
  await waitForHistory('made');
  await page.select('.logo-dialog select', 'green');
  await page.click('.logo-dialog button');
  check('a program-built window: its list box and button work', await waitForHistory('green'));
  await type('dialogdelete "d');
  await type('print "deleted');
  await waitForHistory('deleted');
  check('deleting the dialog removes it from the page', (await page.$$('.logo-dialog')).length === 0);

  await type('zoom 2');
  await type('print "zoomed');
  await waitForHistory('zoomed');
  const scale = await page.$eval('#stack', (s) => s.style.transform);
  check('zoom scales the picture in the page', scale === 'scale(2)', scale);
  await type('zoom 1');

  await type('cs label "Hello');
  await type('print "labelled');
  await waitForHistory('labelled');
  const inked = await page.$eval('#picture-canvas', (c) => {
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let n = 0;
    for (let i = 0; i < d.length; i += 4) if (d[i] < 128) n++;
    return n;
  });
  check('label draws text on the picture', inked > 20, `${inked} dark pixels`);

  // The editor's round trip: a text that fails to load is offered again, and once mended
  // it defines what it holds.
  const square = 'to square :size\nrepeat 4 [fd :size rt 90]\nend\n';
  await type('edit "square');
  await page.waitForSelector('#editor:not([hidden])', { timeout: 5000 });
  dialogs.length = 0;
  await page.$eval('#editortext', (t, text) => { t.value = text + 'nosuchthing\n'; }, square);
  await page.click('#editorclose');
  await page.waitForSelector('#editor:not([hidden])', { timeout: 5000 });
  const again = await page.$eval('#editortext', (t) => t.value);
  check('a failed edit asks to go back, and the editor opens again with the text',
    dialogs.some((d) => d.includes('Return to EDIT')) && again.includes('nosuchthing'), `${dialogs} / ${again}`);
  await page.$eval('#editortext', (t, text) => { t.value = text; }, square);
  await page.click('#editorclose');
  await page.waitForSelector('#editor[hidden]');
  await type('print procedurep "square');
  check('the editor defines what it holds', await waitForHistory('true'), await historyText());
  // Save… hands the workspace to the user's computer as a download; Open… loads a file from it.
  await page.evaluate(() => {
    window.downloaded = new Promise((resolve) => {
      HTMLAnchorElement.prototype.click = function () {
        fetch(this.href).then((r) => r.text()).then((text) => resolve({ name: this.download, text }));
      };
    });
  });
  await page.click('#save');
  const saved = await Promise.race([page.evaluate(() => window.downloaded),
    new Promise((r) => setTimeout(() => r({}), 10000))]);
  check('Save… downloads the workspace', saved.name === 'workspace.lg' && /^to square :size$/m.test(saved.text || ''),
    JSON.stringify(saved));
  // Save Picture hands the canvas over as a PNG file.
  await page.evaluate(() => {
    window.downloaded = new Promise((resolve) => {
      HTMLAnchorElement.prototype.click = function () {
        fetch(this.href).then((r) => r.arrayBuffer())
          .then((b) => resolve({ name: this.download, head: [...new Uint8Array(b).slice(1, 4)] }));
      };
    });
  });
  await page.click('#picture');
  const picture = await Promise.race([page.evaluate(() => window.downloaded),
    new Promise((r) => setTimeout(() => r({}), 10000))]);
  check('Save Picture downloads a PNG', picture.name === 'picture.png' &&
    String.fromCharCode(...(picture.head || [])) === 'PNG', JSON.stringify(picture));
  await (await page.$('#openfile')).uploadFile(opened);
  await type('opened');
  check('Open… loads a file from the computer', await waitForHistory('from the file'));
  await type('save "mywork.lg');
  await type('print "saved');
  await waitForHistory('saved');
  await page.waitForFunction(() => !window.tessaly.saving); // the storage is written behind

  await open();
  await type('load "mywork.lg');
  await type('po "square');
  check('a saved workspace is there after a reload', await waitForHistory('repeat 4 [fd :size rt 90]'), await historyText());
}

try {
  for (mode of ['worker', 'page']) {
    console.log(`-- the interpreter ${mode === 'worker' ? 'in a worker' : 'on the page\'s thread'}`);
    base = `http://127.0.0.1:${servers[mode].port}/`;
    page = await browser.newPage();
    page.on('pageerror', (e) => check('no script error', false, e.message));
    page.on('dialog', (d) => { dialogs.push(d.message()); d.accept(d.type() === 'prompt' ? d.defaultValue() : undefined); });
    await checks();
  }
  if (screenshot) {
    // The README's picture: a drawing on a larger canvas, with what was typed for it.
    base = `http://127.0.0.1:${servers.worker.port}/`;
    await page.setViewport({ width: 1180, height: 640 });
    await page.goto(base + 'index.html?size=560');
    await page.waitForFunction(() => window.tessalyMode);
    await type('load "examples/flower');
    await type('setpencolor 40 90 200 flower 120');
    await type('print [The flower of squares, drawn in the browser]');
    await waitForHistory('The flower of squares, drawn in the browser');
    await page.screenshot({ path: screenshot });
  }
} catch (e) {
  check('the page works', false, e.stack);
} finally {
  await browser.close();
  Object.values(servers).forEach((s) => s.close());
  fs.rmSync(profile, { recursive: true, force: true });
  fs.rmSync(scratch, { recursive: true, force: true });
}
console.log(failures ? `${failures} failed` : 'all passed');
process.exit(failures ? 1 : 0);
