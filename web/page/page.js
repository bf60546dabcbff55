// The page around the interpreter: the Commander (history, input line, Halt and Pause), the
// picture and the turtle, the editor, the help pages, and files to and from the user's
// computer. The interpreter calls the functions of `tessaly` below (see web/main.cpp); the
// workspace folder /workspace lives in the browser's storage and is saved after each line.
'use strict';
(function () {
  const $ = (id) => document.getElementById(id);
  const history = $('history'), input = $('input'), caption = $('caption');
  const picture = $('picture-canvas'), turtleCanvas = $('turtle-canvas'), stack = $('stack');
  let mod = null, ended = false, zoom = 1;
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
    present(pixels, width, height, left, top, right, bottom, tx, ty, heading, shown) {
      if (picture.width !== width || picture.height !== height) {
        picture.width = turtleCanvas.width = width;
        picture.height = turtleCanvas.height = height;
        stack.style.width = width + 'px';
        stack.style.height = height + 'px';
      }
      if (right > left && bottom > top) {
        const w = right - left, h = bottom - top;
        // The raster's pixels are 0x00RRGGBB words; the canvas wants the bytes R, G, B, A.
        const image = new ImageData(w, h);
        const src = new Uint32Array(mod.HEAPU8.buffer, pixels, width * height);
        const out = new Uint32Array(image.data.buffer);
        for (let y = 0; y < h; y++) {
          const row = (top + y) * width + left, dst = y * w;
          for (let x = 0; x < w; x++) {
            const p = src[row + x];
            out[dst + x] = 0xff000000 | ((p & 0xff) << 16) | (p & 0xff00) | ((p >>> 16) & 0xff);
          }
        }
        picture.getContext('2d').putImageData(image, left, top);
      }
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
    // Writes the workspace folder to the browser's storage; `saving` counts the writes
    // still under way (the browser test waits for none).
    // Two writes at once could store an older view last, so a write asked for while one
    // is under way follows it.
    persist() {
      if (!mod) return;
      if (tessaly.saving) { tessaly.again = true; return; }
      tessaly.saving = 1;
      mod.FS.syncfs(false, () => {
        tessaly.saving = 0;
        if (tessaly.again) { tessaly.again = false; tessaly.persist(); }
      });
    },
    saving: 0,
    again: false,
    bye() {
      ended = true;
      input.disabled = true;
      addLine('box').textContent = 'The session has ended. Reload the page to start again.';
    },
    // The coverage of a label's text, turned counter-clockwise by `angle` degrees about the
    // top-left corner of its first character cell.
    textMask(text, family, size, weight, angle) {
      const scratch = document.createElement('canvas').getContext('2d');
      const font = `${weight} ${size}px ${family}`;
      scratch.font = font;
      const w = Math.max(1, Math.ceil(scratch.measureText(text).width)), h = size;
      const a = -angle * Math.PI / 180, c = Math.cos(a), s = Math.sin(a);
      const xs = [0, w * c, -h * s, w * c - h * s], ys = [0, w * s, h * c, w * s + h * c];
      const left = Math.floor(Math.min(...xs)), top = Math.floor(Math.min(...ys));
      const width = Math.ceil(Math.max(...xs)) - left + 1, height = Math.ceil(Math.max(...ys)) - top + 1;
      const canvas = document.createElement('canvas');
      canvas.width = width; canvas.height = height;
      const g = canvas.getContext('2d');
      g.font = font; g.textBaseline = 'top'; g.fillStyle = 'black';
      g.translate(-left, -top); g.rotate(a); g.fillText(text, 0, 0);
      const rgba = g.getImageData(0, 0, width, height).data, mask = new Uint8Array(width * height);
      for (let i = 0; i < mask.length; i++) mask[i] = rgba[i * 4 + 3];
      return { left, top, width, height, mask };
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
          el.addEventListener('click', () => mod._tessaly_dialog_event(id, 0));
        } else {
          el = document.createElement('input');
          el.type = 'range';
          if (h > w) el.classList.add('vertical');
          el.addEventListener('input', () => mod._tessaly_dialog_event(id, 1));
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
    if (!mod || ended) return;
    if (echo) { openLine = null; addLine('typed').textContent = line; scrollDown(); }
    mod.ccall('tessaly_type_line', null, ['string'], [line]);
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
  $('halt').onclick = () => mod && mod.ccall('tessaly_halt', null, [], []);
  $('pause').onclick = () => mod && mod.ccall('tessaly_pause', null, [], []);
  $('editorclose').onclick = () => {
    $('editor').hidden = true;
    mod.ccall('tessaly_editor_closed', null, ['string'], [$('editortext').value]);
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
    afterPrompt.push(() => {
      try { download(name, new Blob([mod.FS.readFile('/workspace/' + name)], { type: 'text/plain' })); }
      catch (e) { tessaly.messageBox('Save', 'Could not save ' + name); }
    });
    type('save "' + name);
  };
  $('open').onclick = () => $('openfile').click();
  $('openfile').onchange = async () => {
    const file = $('openfile').files[0];
    if (!file) return;
    const name = file.name.replace(/["\s/]/g, '_');
    mod.FS.writeFile('/workspace/' + name, new Uint8Array(await file.arrayBuffer()));
    $('openfile').value = '';
    type('load "' + name);
  };

  // ---- help ----
  const helpTrail = [];
  // A call that hands back a string. ccall cannot: while the interpreter waits between
  // lines its result would only come when the program ends, so the export is called as is.
  function callForText(name, arg) {
    const bytes = new TextEncoder().encode(arg);
    const p = mod._malloc(bytes.length + 1);
    mod.HEAPU8.set(bytes, p);
    mod.HEAPU8[p + bytes.length] = 0;
    const text = mod.UTF8ToString(mod['_' + name](p));
    mod._free(p);
    return text;
  }

  function showHelpPage(key, remember = true) {
    if (!mod) return;
    const html = callForText('tessaly_help_html', key);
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
  const config = {
    tessaly,
    print: (t) => tessaly.consoleWrite(t + '\n'),
    printErr: (t) => console.warn(t),
    preRun: [(m) => {
      m.FS.mkdir('/workspace');
      m.FS.mount(m.FS.filesystems.IDBFS, {}, '/workspace');
      m.addRunDependency('workspace');
      m.FS.syncfs(true, () => m.removeRunDependency('workspace'));
    }],
  };
  TessalyModule(config).then((m) => {
    mod = m;
    window.tessalyModule = m;
    window.tessaly = tessaly;
    m.FS.chdir('/workspace');
    // The canvas is 800 pixels square unless the address asks otherwise (?size=N).
    const asked = Number(new URLSearchParams(location.search).get('size'));
    const size = asked >= 1 && asked <= 4000 ? Math.floor(asked) : 800;
    m.callMain(['-w', String(size), '-h', String(size)]);
    input.focus();
  });
})();
