// The page around the interpreter: the Commander (history, input line, Halt and Pause), the
// picture and the turtle, the editor, the help pages, and files to and from the user's
// computer. The interpreter calls the functions of `tessaly` below (see web/main.cpp); the
// workspace folder /workspace lives in the browser's storage and is saved after each line.
//
// Where the page is cross-origin isolated (its server sends the COOP and COEP headers) and
// so may share memory with a worker, the interpreter runs in one (worker.js), at full speed,
// and the page hears from it by messages; otherwise it runs here, on the page's thread, and
// yields to the browser now and then (tessaly.js, built with Asyncify, two to three times
// slower). Either way the page reaches it through `engine` below.
'use strict';
(function () {
  const $ = (id) => document.getElementById(id);
  const history = $('history'), input = $('input'), caption = $('caption');
  const picture = $('picture-canvas'), turtleCanvas = $('turtle-canvas'), stack = $('stack');
  const { Mailbox, HALT, PAUSE, encode, chunks, rasterRect, textMask, mountWorkspace, storer,
    callForText, startInterpreter } = TessalyCommon;
  let engine = null, ended = false, zoom = 1;
  let openLine = null;             // the history line console output is adding to
  const typedLines = [];           // for Up and Down
  let recall = 0;
  let afterPrompt = [];            // work to do once the running line is done

  function addLine(cls) {
    const div = document.createElement('div');
    if (cls) div.className = cls;
    history.appendChild(div);
    return div;
  }
  function scrollDown() { history.scrollTop = history.scrollHeight; }

  const tessaly = {
    consoleWrite(text) {
      const parts = text.split('\n');
      parts.forEach((part, i) => {
        if (i > 0) openLine = null;
        if (part === '' && i === parts.length - 1) return;
        if (!openLine) openLine = addLine();
        openLine.textContent += part;
      });
      if (text.endsWith('\n')) openLine = null;
      scrollDown();
    },
    prompt(text) {
      caption.textContent = text && text !== 'Input:' ? text : '';
      const work = afterPrompt;
      afterPrompt = [];
      work.forEach((f) => f());
    },
    consoleClear() { history.textContent = ''; openLine = null; },
    // Shows a changed rectangle of the picture (its R, G, B, A bytes) and the turtle.
    showPicture(width, height, left, top, w, h, rgba, tx, ty, heading, shown) {
      if (picture.width !== width || picture.height !== height) {
        picture.width = turtleCanvas.width = width;
        picture.height = turtleCanvas.height = height;
        stack.style.width = width + 'px';
        stack.style.height = height + 'px';
      }
      if (rgba) picture.getContext('2d').putImageData(new ImageData(rgba, w, h), left, top);
      drawTurtle(width, height, tx, ty, heading, shown);
    },
    messageBox(title, text) {
      openLine = null;
      addLine('box').textContent = title + ': ' + text;
      scrollDown();
    },
    showHelp(key) { showHelpPage(key); },
    openEditor(text) {
      $('editortext').value = text;
      $('editor').hidden = false;
      $('editortext').focus();
    },
    ask: (question) => confirm(question),
    // Whether the workspace folder is being written to the browser's storage (the browser
    // test waits for it not to be).
    saving: false,
    bye() {
      ended = true;
      input.disabled = true;
      addLine('box').textContent = 'The session has ended. Reload the page to start again.';
    },
  };

  // Windows made by Logo programs: a dialog is a small window over the page, its controls
  // are placed inside it; clicks and scrolls go back to the interpreter as events.
  const windows = new Map();
  tessaly.dialogs = {
    create(id, parent, kind, text, x, y, w, h) {
      let el;
      if (kind === 1) {
        el = document.createElement('div');
        el.className = 'logo-dialog';
        const title = document.createElement('div');
        title.className = 'title';
        title.textContent = text;
        el.appendChild(title);
        el.body = document.createElement('div');
        el.body.className = 'body';
        el.appendChild(el.body);
        el.style.left = x + 'px'; el.style.top = y + 'px';
        el.body.style.width = w + 'px'; el.body.style.height = h + 'px';
        document.body.appendChild(el);
      } else {
        if (kind === 2) { el = document.createElement('span'); el.textContent = text; }
        else if (kind === 3) { el = document.createElement('select'); el.size = 4; }
        else if (kind === 4) {
          el = document.createElement('select');
          el.addEventListener('change', () => { el.chosen = el.value; });
        } else if (kind === 5) {
          el = document.createElement('button');
          el.textContent = text;
          el.addEventListener('click', () => engine.dialogEvent(id, 0));
        } else {
          el = document.createElement('input');
          el.type = 'range';
          if (h > w) el.classList.add('vertical');
          el.addEventListener('input', () => engine.dialogEvent(id, 1));
        }
        el.classList.add('logo-control');
        Object.assign(el.style, { left: x + 'px', top: y + 'px', width: w + 'px', height: h + 'px' });
        const home = windows.get(parent);
        (home ? (home.body || home.parentElement) : document.body).appendChild(el);
      }
      el.kind = kind;
      windows.set(id, el);
    },
    destroy(id) { const el = windows.get(id); if (el) el.remove(); windows.delete(id); },
    show(id) { const el = windows.get(id); if (el) el.hidden = false; },
    setText(id, text) {
      const el = windows.get(id);
      if (!el) return;
      if (el.kind === 1) el.firstChild.textContent = text;
      else if (el.kind === 4) el.chosen = text;
      else el.textContent = text;
    },
    setLines(id, joined) {
      const el = windows.get(id);
      if (!el) return;
      const keep = el.selectedIndex;
      el.textContent = '';
      joined.split('\n').slice(0, -1).forEach((line) => {
        const o = document.createElement('option'); o.textContent = line; el.appendChild(o);
      });
      el.selectedIndex = el.kind === 4 ? -1 : Math.min(keep, el.options.length - 1);
    },
    selected(id) { const el = windows.get(id); return el ? el.selectedIndex : -1; },
    select(id, index) {
      const el = windows.get(id);
      if (!el) return;
      el.selectedIndex = index;
      if (el.kind === 4 && el.options[index]) el.chosen = el.options[index].textContent;
    },
    text(id) { const el = windows.get(id); return (el && el.chosen) || ''; },
    scroll(id, lo, hi, pos) {
      const el = windows.get(id);
      if (!el) return;
      el.min = lo; el.max = hi; el.value = pos;
    },
    position(id) { const el = windows.get(id); return el ? Number(el.value) : 0; },
  };

  function drawTurtle(width, height, x, y, heading, shown) {
    const g = turtleCanvas.getContext('2d');
    g.clearRect(0, 0, width, height);
    if (!shown) return;
    const cx = width / 2 + x, cy = height / 2 - y, r = heading * Math.PI / 180;
    const at = (dist, turn) => [cx + dist * Math.sin(r + turn), cy - dist * Math.cos(r + turn)];
    const [p, q, t] = [at(15, 0), at(8, 2.5), at(8, -2.5)];
    g.beginPath(); g.moveTo(...p); g.lineTo(...q); g.lineTo(...t); g.closePath();
    g.strokeStyle = '#c00'; g.lineWidth = 1.5; g.stroke();
  }

  function type(line, echo = true) {
    if (!engine || ended) return;
    if (echo) { openLine = null; addLine('typed').textContent = line; scrollDown(); }
    engine.type(line);
  }

  input.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') {
      const line = input.value;
      input.value = '';
      if (line.trim()) typedLines.push(line);
      recall = typedLines.length;
      type(line);
    } else if (e.key === 'ArrowUp' && recall > 0) {
      input.value = typedLines[--recall];
      e.preventDefault();
    } else if (e.key === 'ArrowDown') {
      recall = Math.min(recall + 1, typedLines.length);
      input.value = typedLines[recall] || '';
      e.preventDefault();
    }
  });
  $('halt').onclick = () => engine && engine.halt();
  $('pause').onclick = () => engine && engine.pause();
  $('editorclose').onclick = () => {
    $('editor').hidden = true;
    engine.editorClosed($('editortext').value);
    input.focus();
  };

  const setZoom = (z) => { zoom = Math.min(8, Math.max(0.125, z)); stack.style.transform = `scale(${zoom})`; };
  tessaly.setZoom = setZoom; // the zoom primitive
  $('zoomin').onclick = () => setZoom(zoom * 2);
  $('zoomout').onclick = () => setZoom(zoom / 2);

  function download(name, blob) {
    const a = document.createElement('a');
    a.href = URL.createObjectURL(blob);
    a.download = name;
    document.body.appendChild(a);
    a.click();
    setTimeout(() => { URL.revokeObjectURL(a.href); a.remove(); }, 1000);
  }
  $('picture').onclick = () => picture.toBlob((b) => download('picture.png', b), 'image/png');
  $('save').onclick = () => {
    const name = (prompt('Save the workspace as', 'workspace.lg') || '').trim();
    if (!name || /["\s/]/.test(name)) return;
    afterPrompt.push(async () => {
      const data = await engine.readFile('/workspace/' + name);
      if (data) download(name, new Blob([data], { type: 'text/plain' }));
      else tessaly.messageBox('Save', 'Could not save ' + name);
    });
    type('save "' + name);
  };
  $('open').onclick = () => $('openfile').click();
  $('openfile').onchange = async () => {
    const file = $('openfile').files[0];
    if (!file) return;
    const name = file.name.replace(/["\s/]/g, '_');
    engine.writeFile('/workspace/' + name, new Uint8Array(await file.arrayBuffer()));
    $('openfile').value = '';
    type('load "' + name);
  };

  // ---- help ----
  const helpTrail = [];
  async function showHelpPage(key, remember = true) {
    if (!engine) return;
    const html = await engine.helpHtml(key);
    const page = $('helppage');
    page.innerHTML = html;
    page.querySelectorAll('img').forEach((img) => img.remove()); // pictures live on the desktop
    if (remember) helpTrail.push(key);
    $('help').hidden = false;
    page.scrollTop = 0;
  }
  $('helpbutton').onclick = () => showHelpPage('');
  $('tutorialbutton').onclick = () => showHelpPage('tutorial');
  $('helpclose').onclick = () => { $('help').hidden = true; input.focus(); };
  $('helpback').onclick = () => { if (helpTrail.length > 1) { helpTrail.pop(); showHelpPage(helpTrail[helpTrail.length - 1], false); } };
  $('helpsearch').addEventListener('keydown', (e) => { if (e.key === 'Enter') showHelpPage(e.target.value.trim()); });
  $('helppage').addEventListener('click', (e) => {
    const a = e.target.closest('a');
    if (!a) return;
    e.preventDefault();
    const href = a.getAttribute('href') || '';
    if (href.startsWith('help:')) showHelpPage(decodeURIComponent(href.slice(5)));
    else if (href.startsWith('run:')) {
      $('help').hidden = true;
      decodeURIComponent(href.slice(4)).split('\n').filter((l) => l.length).forEach((l) => type(l));
    }
  });

  // ---- start ----
  // The canvas is 800 pixels square unless the address asks otherwise (?size=N).
  const asked = Number(new URLSearchParams(location.search).get('size'));
  const size = asked >= 1 && asked <= 4000 ? Math.floor(asked) : 800;
  const started = (mode) => {
    window.tessaly = tessaly;
    window.tessalyMode = mode; // "worker" or "page": where the interpreter runs
    input.focus();
  };

  // The interpreter on the page's thread.
  function startHere() {
    let mod = null;
    const store = storer(() => mod, (busy) => { tessaly.saving = busy; });
    const here = Object.assign(Object.create(tessaly), {
      // The raster is read straight from the module's memory.
      present(pixels, width, height, left, top, right, bottom, tx, ty, heading, shown) {
        const w = right - left, h = bottom - top;
        const rgba = w > 0 && h > 0 ? rasterRect(mod.HEAPU8, pixels, width, height, left, top, w, h) : null;
        tessaly.showPicture(width, height, left, top, w, h, rgba, tx, ty, heading, shown);
      },
      persist: store,
      textMask,
    });
    const script = document.createElement('script');
    script.src = 'tessaly.js';
    script.onload = () => TessalyModule({
      tessaly: here,
      print: (t) => tessaly.consoleWrite(t + '\n'),
      printErr: (t) => console.warn(t),
      preRun: [mountWorkspace],
    }).then((m) => {
      mod = m;
      engine = {
        type: (line) => m.ccall('tessaly_type_line', null, ['string'], [line]),
        halt: () => m._tessaly_halt(),
        pause: () => m._tessaly_pause(),
        editorClosed: (text) => m.ccall('tessaly_editor_closed', null, ['string'], [text]),
        dialogEvent: (id, scroll) => m._tessaly_dialog_event(id, scroll),
        helpHtml: async (key) => callForText(m, 'tessaly_help_html', key),
        readFile: async (path) => { try { return m.FS.readFile(path); } catch (e) { return null; } },
        writeFile: (path, bytes) => m.FS.writeFile(path, bytes),
      };
      started('page');
      startInterpreter(m, size);
    });
    document.body.appendChild(script);
  }

  // The interpreter in a worker. The page's messages go through the mailbox a chunk at a
  // time (the worker may be busy and not hear posted ones till the line ends), each with a
  // "poke" posted beside it for a worker that is idle.
  function startWorker() {
    const box = new Mailbox();
    const worker = new Worker('worker.js');
    const outbox = [];
    const replies = new Map();
    let nextRequest = 1, ready = false;
    const flush = () => {
      while (outbox.length && box.put(outbox[0].bytes, outbox[0].last)) {
        outbox.shift();
        worker.postMessage({ kind: 'poke' });
      }
    };
    const send = (message, bytes) => { outbox.push(...chunks(encode(message, bytes))); flush(); };
    const request = (kind, fields) => new Promise((resolve) => {
      const id = nextRequest++;
      replies.set(id, resolve);
      send({ kind, id, ...fields });
    });
    const target = (name) => name.startsWith('dialogs.')
      ? [tessaly.dialogs, name.slice(8)] : [tessaly, name];
    worker.onmessage = (e) => {
      const m = e.data;
      if (m.kind === 'call') {
        const [obj, fn] = target(m.name);
        obj[fn](...m.args);
      } else if (m.kind === 'present') tessaly.showPicture(...m.args);
      else if (m.kind === 'question') {
        // The worker waits for the answer: it gets one, whatever happens here.
        const [obj, fn] = target(m.name);
        let value = null;
        try { value = obj[fn](...m.args); } catch (err) { console.warn(err); }
        send({ kind: 'answer', id: m.id, value });
      } else if (m.kind === 'reply') {
        const resolve = replies.get(m.id);
        replies.delete(m.id);
        if (resolve) resolve(m.value);
      } else if (m.kind === 'taken') flush();
      else if (m.kind === 'saving') tessaly.saving = m.busy;
      else if (m.kind === 'ready') { ready = true; started('worker'); }
      else if (m.kind === 'failed') failed(m.message);
    };
    // A browser whose worker cannot run the interpreter (no WebAssembly exceptions) gets
    // it on the page's thread.
    const failed = (message) => {
      if (ready) {
        tessaly.messageBox('Tessaly', 'The interpreter failed: ' + message + '. Reload the page to start again.');
        return;
      }
      console.warn('the interpreter\'s worker did not start:', message);
      worker.terminate();
      engine = null;
      startHere();
    };
    worker.onerror = (e) => failed(e.message);
    engine = {
      type: (line) => send({ kind: 'line', text: line }),
      halt: () => box.press(HALT),
      pause: () => box.press(PAUSE),
      editorClosed: (text) => send({ kind: 'editor', text }),
      dialogEvent: (id, scroll) => send({ kind: 'dialog', id, scroll }),
      helpHtml: (key) => request('help', { key }),
      readFile: (path) => request('readfile', { path }),
      writeFile: (path, bytes) => send({ kind: 'writefile', path }, bytes),
    };
    worker.postMessage({ kind: 'start', shared: box.shared, size });
  }

  if (self.crossOriginIsolated && typeof SharedArrayBuffer === 'function') startWorker();
  else startHere();
})();
