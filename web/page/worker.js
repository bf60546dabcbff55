// The interpreter's worker: it runs tessaly-worker.js (the interpreter built with WebAssembly's
// own exceptions and without Asyncify) and stands in for the page's functions the
// interpreter calls (Module.tessaly, see web/main.cpp): most are posted to the page; what
// the interpreter must wait for (a question, a program-built window's state) is asked of
// the page and its answer waited for in the mailbox. The page's messages come through the
// mailbox (common.js); a "poke" posted beside each one starts the interpreter when idle.
'use strict';
importScripts('common.js', 'tessaly-worker.js');
const { Mailbox, Joiner, callForText, rasterRect, textMask, mountWorkspace, storer, startInterpreter } = TessalyCommon;

let mod = null, box = null, running = false;
const joiner = new Joiner();
const answers = new Map();
let nextQuestion = 1;

const call = (name, ...args) => postMessage({ kind: 'call', name, args });
const reply = (id, value, transfer = []) => postMessage({ kind: 'reply', id, value }, transfer);

// Asks the page and waits for the answer; the page's other messages are served meanwhile.
function ask(name, ...args) {
  const id = nextQuestion++;
  postMessage({ kind: 'question', id, name, args });
  while (!answers.has(id)) {
    box.wait(1000);
    takeMessages();
  }
  const value = answers.get(id);
  answers.delete(id);
  return value;
}

// One message of the page's.
function serve({ message: m, bytes }) {
  switch (m.kind) {
    case 'line': mod.ccall('tessaly_type_line', null, ['string'], [m.text]); break;
    case 'editor': mod.ccall('tessaly_editor_closed', null, ['string'], [m.text]); break;
    case 'dialog': mod._tessaly_dialog_event(m.id, m.scroll); break;
    case 'answer': answers.set(m.id, m.value); break;
    case 'help': reply(m.id, callForText(mod, 'tessaly_help_html', m.key)); break;
    case 'readfile': {
      let data = null;
      try { data = mod.FS.readFile(m.path); } catch (e) { /* no such file: null */ }
      reply(m.id, data, data ? [data.buffer] : []);
      break;
    }
    case 'writefile':
      try { mod.FS.writeFile(m.path, bytes); } catch (e) { call('messageBox', 'Open', 'Could not write ' + m.path); }
      break;
  }
}

// Takes what waits in the mailbox (a chunk at a time: the page puts the next one once it
// hears this one was taken).
function takeMessages() {
  for (let chunk; (chunk = box.take());) {
    postMessage({ kind: 'taken' });
    const whole = joiner.add(chunk);
    if (whole) serve(whole);
  }
}

const store = storer(() => mod, (busy) => postMessage({ kind: 'saving', busy }));

const tessaly = {
  consoleWrite: (text) => call('consoleWrite', text),
  prompt: (text) => call('prompt', text),
  consoleClear: () => call('consoleClear'),
  present(pixels, width, height, left, top, right, bottom, tx, ty, heading, shown) {
    let rgba = null;
    if (right > left && bottom > top)
      rgba = rasterRect(mod.HEAPU8, pixels, width, height, left, top, right - left, bottom - top);
    postMessage({ kind: 'present', args: [width, height, left, top, right - left, bottom - top, rgba, tx, ty, heading, shown] },
      rgba ? [rgba.buffer] : []);
  },
  messageBox: (title, text) => call('messageBox', title, text),
  showHelp: (key) => call('showHelp', key),
  openEditor: (text) => call('openEditor', text),
  ask: (question) => ask('ask', question),
  persist: () => store(),
  bye: () => call('bye'),
  setZoom: (factor) => call('setZoom', factor),
  textMask,
  takeMessages,
  wait(ms) { box.wait(ms); takeMessages(); },
  requests: () => box.pressed(),
  dialogs: new Proxy({}, {
    // The window's state the interpreter reads is the page's; the rest is only shown there.
    get: (_, name) => ['selected', 'text', 'position'].includes(name)
      ? (...args) => ask('dialogs.' + name, ...args)
      : (...args) => call('dialogs.' + name, ...args),
  }),
};

self.onmessage = (e) => {
  const m = e.data;
  if (m.kind === 'start') {
    box = new Mailbox(m.shared);
    TessalyWorkerModule({
      tessaly,
      print: (t) => tessaly.consoleWrite(t + '\n'),
      printErr: (t) => console.warn(t),
      preRun: [mountWorkspace],
    }).then((module) => {
      mod = module;
      startInterpreter(mod, m.size);
      postMessage({ kind: 'ready' });
      takeMessages();
      run();
    }).catch((err) => postMessage({ kind: 'failed', message: String((err && err.message) || err) }));
  } else if (m.kind === 'poke' && mod) {
    takeMessages();
    run();
  }
};

function run() {
  if (running) return;
  running = true;
  try { mod._tessaly_run(); } finally { running = false; }
}
