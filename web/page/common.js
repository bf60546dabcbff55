// What the page and the interpreter's worker (worker.js) both use: the mailbox in memory
// they share, the picture's pixels turned into the canvas's, label text drawn by the
// browser, the workspace folder in the browser's storage, and strings out of the module.
'use strict';
(function (global) {
  // The mailbox: the page's messages to the worker, a chunk at a time, and the buttons it
  // pressed, in a SharedArrayBuffer. The worker reads it while the interpreter runs (its
  // own events wait until the line is done) and waits on the doorbell for it.
  //   words: doorbell (counts what the page did), buttons (1 Halt, 2 Pause), full (0 or 1),
  //   the chunk's length, last (1 on a message's last chunk); then the chunk's bytes.
  const DOORBELL = 0, BUTTONS = 1, FULL = 2, LENGTH = 3, LAST = 4, HEADER = 32;
  const CHUNK = 64 * 1024;
  const HALT = 1, PAUSE = 2;

  class Mailbox {
    constructor(shared = new SharedArrayBuffer(HEADER + CHUNK)) {
      this.shared = shared;
      this.words = new Int32Array(shared, 0, HEADER / 4);
      this.bytes = new Uint8Array(shared, HEADER);
    }
    ring() {
      Atomics.add(this.words, DOORBELL, 1);
      Atomics.notify(this.words, DOORBELL);
    }
    // The page's side. False while the worker has not taken the chunk before.
    put(chunk, last) {
      if (Atomics.load(this.words, FULL)) return false;
      this.bytes.set(chunk);
      this.words[LENGTH] = chunk.length;
      this.words[LAST] = last ? 1 : 0;
      Atomics.store(this.words, FULL, 1);
      this.ring();
      return true;
    }
    press(button) {
      Atomics.or(this.words, BUTTONS, button);
      this.ring();
    }
    // The worker's side: the chunk waiting ({ bytes, last }) or null.
    take() {
      if (!Atomics.load(this.words, FULL)) return null;
      const chunk = { bytes: this.bytes.slice(0, this.words[LENGTH]), last: this.words[LAST] === 1 };
      Atomics.store(this.words, FULL, 0);
      return chunk;
    }
    pressed() { return Atomics.exchange(this.words, BUTTONS, 0); }
    // Waits until the page does something, at most `ms` milliseconds.
    wait(ms) {
      const seen = Atomics.load(this.words, DOORBELL);
      if (Atomics.load(this.words, FULL) || Atomics.load(this.words, BUTTONS)) return;
      Atomics.wait(this.words, DOORBELL, seen, ms);
    }
  }

  // A message is its JSON text's length (4 bytes), the text, and any bytes (a file's).
  function encode(message, bytes = new Uint8Array(0)) {
    const text = new TextEncoder().encode(JSON.stringify(message));
    const out = new Uint8Array(4 + text.length + bytes.length);
    new DataView(out.buffer).setUint32(0, text.length);
    out.set(text, 4);
    out.set(bytes, 4 + text.length);
    return out;
  }
  function decode(data) {
    const n = new DataView(data.buffer, data.byteOffset).getUint32(0);
    return { message: JSON.parse(new TextDecoder().decode(data.subarray(4, 4 + n))), bytes: data.subarray(4 + n) };
  }
  // The chunks of a message for put().
  function chunks(data) {
    const out = [];
    for (let at = 0; at < data.length; at += CHUNK)
      out.push({ bytes: data.subarray(at, at + CHUNK), last: at + CHUNK >= data.length });
    return out;
  }
  // Chunks back into messages: add() gives the whole message at its last chunk.
  class Joiner {
    constructor() { this.parts = []; }
    add(chunk) {
      this.parts.push(chunk.bytes);
      if (!chunk.last) return null;
      const whole = new Uint8Array(this.parts.reduce((n, p) => n + p.length, 0));
      let at = 0;
      for (const p of this.parts) { whole.set(p, at); at += p.length; }
      this.parts = [];
      return decode(whole);
    }
  }

  // A rectangle of the raster (0x00RRGGBB words at `pixels` in the module's memory, `width`
  // words a row) as the canvas's bytes R, G, B, A.
  function rasterRect(heap, pixels, width, height, left, top, w, h) {
    const src = new Uint32Array(heap.buffer, pixels, width * height);
    const rgba = new Uint8ClampedArray(w * h * 4);
    const out = new Uint32Array(rgba.buffer);
    for (let y = 0; y < h; y++) {
      const row = (top + y) * width + left, dst = y * w;
      for (let x = 0; x < w; x++) {
        const p = src[row + x];
        out[dst + x] = 0xff000000 | ((p & 0xff) << 16) | (p & 0xff00) | ((p >>> 16) & 0xff);
      }
    }
    return rgba;
  }

  const newCanvas = (w, h) => {
    if (typeof OffscreenCanvas !== 'undefined') return new OffscreenCanvas(w, h);
    const c = document.createElement('canvas');
    c.width = w; c.height = h;
    return c;
  };
  // The coverage of a label's text, turned counter-clockwise by `angle` degrees about the
  // top-left corner of its first character cell.
  function textMask(text, family, size, weight, angle) {
    const scratch = newCanvas(1, 1).getContext('2d');
    const font = `${weight} ${size}px ${family}`;
    scratch.font = font;
    const w = Math.max(1, Math.ceil(scratch.measureText(text).width)), h = size;
    const a = -angle * Math.PI / 180, c = Math.cos(a), s = Math.sin(a);
    const xs = [0, w * c, -h * s, w * c - h * s], ys = [0, w * s, h * c, w * s + h * c];
    const left = Math.floor(Math.min(...xs)), top = Math.floor(Math.min(...ys));
    const width = Math.ceil(Math.max(...xs)) - left + 1, height = Math.ceil(Math.max(...ys)) - top + 1;
    const g = newCanvas(width, height).getContext('2d');
    g.font = font; g.textBaseline = 'top'; g.fillStyle = 'black';
    g.translate(-left, -top); g.rotate(a); g.fillText(text, 0, 0);
    const rgba = g.getImageData(0, 0, width, height).data, mask = new Uint8Array(width * height);
    for (let i = 0; i < mask.length; i++) mask[i] = rgba[i * 4 + 3];
    return { left, top, width, height, mask };
  }

  // The module's preRun: the workspace folder /workspace in the browser's storage.
  function mountWorkspace(m) {
    m.FS.mkdir('/workspace');
    m.FS.mount(m.FS.filesystems.IDBFS, {}, '/workspace');
    m.addRunDependency('workspace');
    m.FS.syncfs(true, () => m.removeRunDependency('workspace'));
  }
  // Writes the workspace folder (of the module `module()`) to the browser's storage. Two
  // writes at once could store an older view last, so a write asked for while one is under
  // way follows it. `busy(true/false)` follows whether one is under way or asked for.
  function storer(module, busy) {
    let saving = false, again = false;
    const store = () => {
      if (!module()) return;
      if (saving) { again = true; return; }
      saving = true;
      busy(true);
      module().FS.syncfs(false, () => {
        saving = false;
        if (again) { again = false; store(); } else busy(false);
      });
    };
    return store;
  }

  // Calls an export that takes a string and hands back one. (ccall cannot on the page's
  // thread: while the interpreter waits between lines its result would only come when the
  // program ends.)
  function callForText(m, name, arg) {
    const bytes = new TextEncoder().encode(arg);
    const p = m._malloc(bytes.length + 1);
    m.HEAPU8.set(bytes, p);
    m.HEAPU8[p + bytes.length] = 0;
    const text = m.UTF8ToString(m['_' + name](p));
    m._free(p);
    return text;
  }

  // The interpreter's start, the same in both: the canvas `size` pixels square.
  function startInterpreter(m, size) {
    m.FS.chdir('/workspace');
    m.callMain(['-w', String(size), '-h', String(size)]);
  }

  global.TessalyCommon = { Mailbox, HALT, PAUSE, encode, chunks, Joiner, rasterRect, textMask,
    mountWorkspace, storer, callForText, startInterpreter };
})(self);
