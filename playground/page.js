// The playground: a source on the left, and beside it what the front end
// makes of it, kept up on every keystroke through the document's edits:
// the lines `vek` prints, the tokens, the diagnostics and what
// `vek-classify` prints for a token. Every view draws only what is in view.
//
// The library works on bytes, the textarea on UTF-16: the page keeps the
// source's bytes in the library's document (they are what `vek` reads) and
// shows them decoded, as UTF-8 when they are, one character a byte when
// not; a carriage return shows as U+240D and a zero byte as U+2400, which a
// textarea would otherwise lose or hide. An edit is turned back into bytes
// at its place alone, so the bytes around it stay exactly as they were.
//
// The textarea holds a window of the source, the lines in view and a margin
// on each side, inside a scrolling box as tall as the whole source: a
// browser lays a textarea's text out whole on every change, which a
// megabyte makes slow. Scrolling moves the window.
(async function () {
  "use strict";
  const { Model } = VekModel;
  const $ = (id) => document.getElementById(id);
  const ta = $("source");
  const editor = $("editor");
  const editorSpacer = $("editor-spacer");
  const overlay = $("overlay");
  const status = $("status");
  const LINE = 18; // px: --line in page.css
  const PAD = 4; // px: the editor's padding, top and left
  const LINE_CAP = 4000; // bytes of a line drawn highlighted
  const MARGIN = 15; // lines the textarea holds beyond the view, each side

  const vek = await VekApi.load(createVekModule);

  // --- The source as the textarea shows it ------------------------------------

  const CR = "\u240d";
  const NUL = "\u2400";
  let latin1 = false; // bytes that are not UTF-8: one character a byte
  const utf8 = new TextDecoder("utf-8");
  const utf8Strict = new TextDecoder("utf-8", { fatal: true });
  const utf8Encoder = new TextEncoder();

  function decode(bytes) {
    let s;
    if (latin1) {
      const parts = [];
      for (let i = 0; i < bytes.length; i += 8192) {
        parts.push(String.fromCharCode.apply(null, bytes.subarray(i, i + 8192)));
      }
      s = parts.join("");
    } else {
      s = utf8.decode(bytes);
    }
    return s.indexOf("\r") >= 0 || s.indexOf("\0") >= 0
      ? s.replace(/\r/g, CR).replace(/\0/g, NUL)
      : s;
  }

  // The bytes of text typed or pasted; `resync` when they do not show as
  // they were typed (a character past U+00FF in a source that is not UTF-8).
  let resync = false;
  function encode(str) {
    const plain = str.replace(/\u240d/g, "\r").replace(/\u2400/g, "\0");
    if (!latin1) return utf8Encoder.encode(plain);
    const out = [];
    for (const ch of plain) {
      const c = ch.codePointAt(0);
      if (c <= 0xff) out.push(c);
      else {
        out.push(...utf8Encoder.encode(ch));
        resync = true;
      }
    }
    return Uint8Array.from(out);
  }

  // The bytes that str[0, str.length) stands for.
  function byteLength(str) {
    let n = 0;
    for (let i = 0; i < str.length; i++) {
      const c = str.charCodeAt(i);
      if (c < 0x80 || c === 0x240d || c === 0x2400 || (latin1 && c <= 0xff)) n += 1;
      else if (c < 0x800) n += 2;
      else if (c >= 0xd800 && c < 0xdc00) {
        n += 4;
        i++;
      } else n += 3;
    }
    return n;
  }

  // --- State --------------------------------------------------------------------

  let model = null;
  let text = ""; // the textarea's value, as last seen
  // The textarea's window: lines [line, line + lines), bytes [begin, end).
  const win = { line: 1, lines: 1, begin: 0, end: 0 };
  let hover = null; // the span of the line hovered in "What vek prints"
  let chosen = -1; // the token chosen
  let selStart = -1;
  let selEnd = -1;
  const keystrokes = []; // for the browser test and the benchmark
  window.vekPlayground = { keystrokes, ready: false, version: vek.version() };

  // The byte offset of UTF-16 offset p of the window's text.
  const byteOf16 = (p) => win.begin + byteLength(text.slice(0, p));
  // The window's UTF-16 offset of byte offset b, which it holds.
  const offset16 = (b) => {
    const at = Math.min(Math.max(b, win.begin), win.end);
    return decode(model.doc.source(win.begin, at - win.begin)).length;
  };

  let charWidth = 0;
  let taWidth = 0;
  function measureChar() {
    const probe = document.createElement("span");
    probe.textContent = "0".repeat(100);
    probe.style.font = getComputedStyle(ta).font;
    probe.style.position = "absolute";
    probe.style.whiteSpace = "pre";
    document.body.append(probe);
    charWidth = probe.getBoundingClientRect().width / 100;
    probe.remove();
  }

  // Wide enough for the window's longest line, so that the textarea never
  // scrolls on its own (the box around it does).
  function fitWidth() {
    let longest = 0;
    for (const line of text.split("\n")) longest = Math.max(longest, line.length + 8 * (line.split("\t").length - 1));
    const width = Math.max(editor.clientWidth, Math.ceil((longest + 4) * charWidth) + 2 * PAD + 40);
    ta.style.width = `${width}px`;
    taWidth = width;
    editorSpacer.style.width = `${width}px`;
  }

  function fitHeights() {
    ta.style.top = `${(win.line - 1) * LINE}px`;
    ta.style.height = `${win.lines * LINE + 2 * PAD}px`;
    editorSpacer.style.height = `${model.lineCount * LINE + 2 * PAD}px`;
  }

  // Puts lines [first, last] in the textarea; the selection stays where it
  // was in the source when it lies in the new window.
  function setWindow(first, last) {
    first = Math.max(1, first);
    last = Math.max(first, Math.min(model.lineCount, last));
    const focused = document.activeElement === ta && text.length > 0;
    const selection = focused ? [byteOf16(ta.selectionStart), byteOf16(ta.selectionEnd)] : null;
    win.line = first;
    win.lines = last - first + 1;
    win.begin = model.lineStart(first);
    win.end = model.lineEnd(last);
    text = decode(model.doc.source(win.begin, win.end - win.begin));
    ta.value = text;
    fitHeights();
    fitWidth();
    if (selection && selection[0] >= win.begin && selection[1] <= win.end) {
      ta.setSelectionRange(offset16(selection[0]), offset16(selection[1]));
    }
  }

  // The boxes' heights, read when the window is resized alone: reading one
  // after a change to the page would lay it out again there and then.
  const heights = new Map();
  const heightOf = (el) => {
    if (!heights.has(el)) heights.set(el, el.clientHeight);
    return heights.get(el);
  };

  // The lines in view, 1-based.
  function inView() {
    const first = Math.max(1, Math.floor((editor.scrollTop - PAD) / LINE) + 1);
    return [first, Math.min(model.lineCount, first + Math.ceil(heightOf(editor) / LINE))];
  }

  // Moves the window when the view comes near its edges.
  function keepWindow() {
    const [first, last] = inView();
    const top = win.line === 1 ? 1 : win.line + MARGIN / 3;
    const bottom = win.line + win.lines - 1 >= model.lineCount ? model.lineCount : win.line + win.lines - 1 - MARGIN / 3;
    if (first < top || last > bottom) setWindow(first - MARGIN, last + MARGIN);
  }

  function load(bytes, name) {
    try {
      utf8Strict.decode(bytes);
      latin1 = false;
    } catch {
      latin1 = true;
    }
    $("encoding").textContent = `${name || ""}${latin1 ? " — not UTF-8: shown one character a byte" : ""}`;
    if (model) model.free();
    model = new Model(vek, bytes);
    text = "";
    editor.scrollTop = 0;
    editor.scrollLeft = 0;
    if (!charWidth) measureChar();
    setWindow(1, Math.ceil(heightOf(editor) / LINE) + MARGIN);
    ta.setSelectionRange(0, 0);
    chosen = -1;
    hover = null;
    $("classified").textContent = "Click a token to see what vek-classify prints for it.";
    $("classified").className = "";
    $("classified-token").textContent = "";
    renderAll();
  }

  // --- Edits --------------------------------------------------------------------

  ta.addEventListener("beforeinput", () => {
    selStart = ta.selectionStart;
    selEnd = ta.selectionEnd;
  });

  ta.addEventListener("input", (event) => {
    const began = performance.now();
    const value = ta.value;
    const caret = ta.selectionEnd;
    const read = performance.now();
    // Typing, deleting and pasting replace the selection there was and
    // leave the caret after what they put in; anything else (an undo, a
    // drop) is found by comparing the texts.
    let start = Math.min(selStart, caret);
    let oldEnd = text.length - (value.length - caret);
    let newEnd = caret;
    const plain =
      selStart >= 0 &&
      !/^history/.test(event.inputType || "") &&
      start >= 0 &&
      oldEnd >= start &&
      newEnd >= start &&
      oldEnd <= text.length &&
      selEnd <= oldEnd &&
      text.slice(0, start) === value.slice(0, start) &&
      text.slice(oldEnd) === value.slice(newEnd);
    if (!plain) {
      start = 0;
      const most = Math.min(text.length, value.length);
      while (start < most && text.charCodeAt(start) === value.charCodeAt(start)) start++;
      let same = 0;
      while (
        same < most - start &&
        text.charCodeAt(text.length - 1 - same) === value.charCodeAt(value.length - 1 - same)
      ) {
        same++;
      }
      oldEnd = text.length - same;
      newEnd = value.length - same;
    }
    selStart = selEnd = -1;
    const compared = performance.now();
    const b0 = byteOf16(start);
    const b1 = byteOf16(oldEnd);
    const inserted = value.slice(start, newEnd);
    resync = false;
    const bytes = encode(inserted);
    // The window holds the edit: its end and its lines move with it.
    const lines = (str) => str.split("\n").length - 1;
    const grown = lines(inserted) - lines(text.slice(start, oldEnd));
    text = value;
    let cost;
    try {
      cost = model.edit(b0, b1, bytes);
    } catch (e) {
      // Out of memory: the document is as it was, or as the edit left it;
      // everything else is made again from it, the text area too.
      if (!(e instanceof VekApi.VekError)) throw e;
      try {
        model.reset();
      } catch {
        // The views keep what they had; the next edit tries again.
      }
      setWindow(win.line, win.line + win.lines - 1);
      renderAll();
      reportFailure(e);
      return;
    }
    win.end += bytes.length - (b1 - b0);
    win.lines += grown;
    if (grown !== 0) fitHeights();
    if (resync) {
      const at = b0 + bytes.length;
      setWindow(win.line, win.line + win.lines - 1);
      ta.setSelectionRange(offset16(at), offset16(at));
    }
    // A line grown past the textarea's width widens it.
    const lineStart = text.lastIndexOf("\n", newEnd - 1) + 1;
    const lineEnd = text.indexOf("\n", newEnd);
    if (((lineEnd < 0 ? text.length : lineEnd) - lineStart + 4) * charWidth + 2 * PAD > taWidth) fitWidth();
    const edited = performance.now();
    follow(cost.change, b0 + bytes.length);
    renderAll();
    const worked = performance.now();
    const stamp = event.timeStamp;
    // The next paint: the frame's callbacks run before it, a message posted
    // from them is taken after it.
    requestAnimationFrame(() => {
      const framed = performance.now();
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        const painted = performance.now();
        // (The last ten thousand, over a long session.)
        if (keystrokes.length >= 20000) keystrokes.splice(0, 10000);
        keystrokes.push({
          total: painted - stamp,
          work: worked - began,
          toEnd: cost.toEnd,
          lexed: cost.lexed,
          diagnosed: cost.diagnosed,
          inserted: inserted.length <= 8 ? inserted : inserted.slice(0, 8) + "…",
          // Where the work went: reading the textarea, finding the edit,
          // the model's edit, drawing the views.
          parts: [read - began, compared - read, edited - compared, worked - edited],
          // Where the rest went: before the handler, to the frame, to the paint.
          waits: [began - stamp, framed - worked, painted - framed],
        });
        // Shown once typing pauses: written now, it would have the page
        // laid out again before the next keystroke.
        clearTimeout(statusTimer);
        statusTimer = setTimeout(
          () => setText(status, summary() + ` · last keystroke ${(painted - stamp).toFixed(1)} ms`),
          500,
        );
      };
      channel.port2.postMessage(0);
    });
    scheduleFragment();
  });

  let statusTimer = 0;
  function reportFailure(e) {
    setText(status, `the library failed: ${e.message}`);
  }

  // --- Views --------------------------------------------------------------------

  const esc = (s) => s.replace(/[&<>"]/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;" })[c]);
  const KIND_CLASS = ["paren", "paren", "name", "string", "character", "array", "number", "definition"];

  // The kind class of token i. A literal candidate of no kind of its own is
  // a definition when it holds a colon, a character when it begins with a
  // single quote (one that is not one byte long: 'ab'), else a number.
  function kindOf(i) {
    const k = model.kind.get(i);
    if (k !== 6) return KIND_CLASS[k];
    const b = model.begin.get(i);
    const bytes = model.doc.source(b, Math.min(model.end.get(i) - b, 256));
    if (bytes.includes(58)) return "definition";
    return bytes[0] === 39 ? "character" : "number";
  }

  const SEVERITY_RANK = { error: 1, warning: 2, information: 3, hint: 4 };
  const SEVERITY_CLASS = [null, "d-error", "d-warning", "d-information", "d-hint"];

  // One line of the editor, highlighted: each byte gets its token's kind,
  // the gravest diagnostic over it, and whether it is hovered or chosen;
  // runs of bytes alike are drawn as one piece.
  function lineHtml(line) {
    const ls = model.lineStart(line);
    const le = model.lineEnd(line);
    const n = Math.min(le - ls, LINE_CAP);
    if (n === 0) return "";
    const bytes = model.doc.source(ls, n);
    const kinds = new Array(n).fill("");
    const [ti, tj] = model.tokensIn(ls, ls + n);
    for (let t = ti; t < tj; t++) {
      const cls = "k-" + kindOf(t) + (t === chosen ? " chosen" : "");
      const a = Math.max(model.begin.get(t), ls) - ls;
      const b = Math.min(model.end.get(t), ls + n) - ls;
      for (let q = a; q < b; q++) kinds[q] = cls;
    }
    const sev = new Uint8Array(n);
    const list = model.diagnostics;
    for (let d = model.diagnosticsFrom(ls); d < list.length && list[d].begin < ls + n; d++) {
      const rank = SEVERITY_RANK[list[d].severity];
      // An empty span still marks its byte.
      const a = Math.max(list[d].begin, ls) - ls;
      const b = Math.max(Math.min(list[d].end, ls + n) - ls, a + 1);
      for (let q = a; q < b && q < n; q++) if (sev[q] === 0 || rank < sev[q]) sev[q] = rank;
    }
    const hovered = (q) => hover !== null && ls + q >= hover.begin && ls + q < hover.end;
    // Where each byte's character starts in the decoded line.
    const str = decode(bytes);
    let at16 = null;
    if (str.length !== n) {
      at16 = new Uint32Array(n + 1);
      let u = 0;
      for (let q = 0; q < n; ) {
        const c = bytes[q];
        const len = latin1 || c < 0x80 ? 1 : c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
        for (let r = 0; r < len && q + r < n; r++) at16[q + r] = u;
        q += len;
        u += len === 4 ? 2 : 1;
      }
      at16[n] = str.length;
    }
    const pos = (q) => (at16 ? at16[q] : q);
    const out = [];
    let q = 0;
    while (q < n) {
      let r = q + 1;
      while (r < n && kinds[r] === kinds[q] && sev[r] === sev[q] && hovered(r) === hovered(q)) r++;
      const cls = [kinds[q], sev[q] ? SEVERITY_CLASS[sev[q]] : "", hovered(q) ? "hover" : ""]
        .filter(Boolean)
        .join(" ");
      const piece = esc(str.slice(pos(q), pos(r)));
      out.push(cls ? `<span class="${cls}">${piece}</span>` : piece);
      q = r;
    }
    return out.join("");
  }

  // The lines in view, highlighted, where the textarea has them.
  function renderEditor(view = inView()) {
    const [first, last] = view;
    const rows = [];
    for (let line = first; line <= Math.min(model.lineCount, last + 1); line++) {
      rows.push(`<div class="row">${lineHtml(line)}</div>`);
    }
    redraw(overlay, rows);
    setStyle(overlay, "top", `${(first - 1) * LINE}px`);
  }

  // Writes a text or a style only when it changes: writing the same again
  // would still have the page laid out again.
  function setText(el, text) {
    if (el.drawnText !== text) el.textContent = el.drawnText = text;
  }
  function setStyle(el, property, value) {
    el.drawnStyle = el.drawnStyle || {};
    if (el.drawnStyle[property] !== value) el.style[property] = el.drawnStyle[property] = value;
  }

  // Sets the children of `box` to the rows `html`, writing only those that
  // changed: a keystroke changes few, and the rest are not laid out again.
  function redraw(box, html) {
    const drawn = box.children;
    while (drawn.length > html.length) box.lastChild.remove();
    for (let k = 0; k < html.length; k++) {
      if (k >= drawn.length) box.insertAdjacentHTML("beforeend", html[k]);
      else if (drawn[k].drawn !== html[k]) {
        drawn[k].insertAdjacentHTML("afterend", html[k]);
        drawn[k].remove();
      } else continue;
      drawn[k].drawn = html[k];
    }
  }

  // A list with a row for each of `count()` items that draws those in view.
  // Past a height browsers cannot lay out, the scroll bar stands for the
  // rows in proportion.
  const MAX_HEIGHT = 8e6;
  class VirtualList {
    constructor(el, count, row, on) {
      this.el = el;
      this.count = count;
      this.row = row;
      this.spacer = document.createElement("div");
      this.spacer.className = "spacer";
      this.rows = document.createElement("div");
      this.rows.className = "rows";
      el.append(this.spacer, this.rows);
      el.addEventListener("scroll", () => this.render());
      const index = (e) => {
        const r = e.target.closest(".row");
        return r ? Number(r.dataset.i) : -1;
      };
      if (on.click) el.addEventListener("click", (e) => index(e) >= 0 && on.click(index(e)));
      if (on.hover) {
        el.addEventListener("mouseover", (e) => index(e) >= 0 && on.hover(index(e)));
        el.addEventListener("mouseleave", () => on.hover(-1));
      }
    }
    get visible() {
      return Math.ceil(heightOf(this.el) / LINE) + 1;
    }
    // The first row in view, and where it is drawn.
    window() {
      const n = this.count();
      const height = n * LINE;
      const top = this.el.scrollTop;
      if (height <= MAX_HEIGHT) return { first: Math.floor(top / LINE), y: Math.floor(top / LINE) * LINE };
      const room = Math.max(1, MAX_HEIGHT - heightOf(this.el));
      return { first: Math.floor((Math.min(top, room) / room) * Math.max(0, n - this.visible + 1)), y: top };
    }
    render(at = this.window()) {
      const n = this.count();
      setStyle(this.spacer, "height", `${Math.min(n * LINE, MAX_HEIGHT)}px`);
      const { first, y } = at;
      const last = Math.min(n, first + this.visible);
      const html = [];
      for (let i = first; i < last; i++) html.push(this.row(i));
      redraw(this.rows, html);
      setStyle(this.rows, "top", `${y}px`);
    }
    // Scrolls row i into view, when it is not.
    show(i) {
      const { first } = this.window();
      if (i >= first && i < first + this.visible - 1) return;
      const n = this.count();
      const target = Math.max(0, i - Math.floor(this.visible / 3));
      if (n * LINE <= MAX_HEIGHT) this.el.scrollTop = target * LINE;
      else {
        const room = Math.max(1, MAX_HEIGHT - heightOf(this.el));
        this.el.scrollTop = (target / Math.max(1, n - this.visible + 1)) * room;
      }
    }
  }

  const place = (b) => {
    const p = model.place(b);
    return `${p.line}:${p.column}`;
  };
  const shown = (bytes, cap) => {
    const s = decode(bytes.subarray(0, cap)).replace(/\n/g, "↵").replace(/\t/g, "⇥");
    return bytes.length > cap ? s + "…" : s;
  };

  const linesView = new VirtualList(
    $("lines"),
    () => model.doc.count,
    (i) => {
      const s = model.doc.span(i);
      const head = model.doc.expressionHead(i, 240);
      const title = `expression ${i + 1}: ${s.line}:${s.column}–${s.endLine}:${s.endColumn}, bytes ${s.begin}–${s.end}`;
      // vek prints every newline and tab as a space already; a line of
      // spaces alone shows them.
      const body = shown(head.text, 200);
      const blank = /^ +$/.test(body);
      return `<div class="row" data-i="${i}" title="${title}"><span class="place">${s.line}:${s.column}</span>${
        blank ? `<span class="blank">${"·".repeat(body.length)}</span>` : esc(body)
      }${head.length > head.text.length ? "…" : ""}</div>`;
    },
    {
      hover: (i) => {
        hover = i < 0 ? null : model.doc.span(i);
        if (hover) {
          setText(status, `${summary()} · expression ${i + 1} comes from ${hover.line}:${hover.column}–${hover.endLine}:${hover.endColumn}`);
          // A span may lie outside the editor's view: bring it in.
          scrollEditorTo(hover.begin);
        }
        renderEditor();
      },
    },
  );

  const tokensView = new VirtualList(
    $("tokens"),
    () => model.tokenCount,
    (i) => {
      const b = model.begin.get(i);
      const e = model.end.get(i);
      const kind = kindOf(i);
      return `<div class="row${i === chosen ? " chosen" : ""}" data-i="${i}"><span class="place">${place(
        b,
      )}</span><span class="kind">${kind}</span><span class="k-${kind}">${esc(
        shown(model.doc.source(b, Math.min(e - b, 121)), 120),
      )}</span></div>`;
    },
    {
      click: (i) => {
        choose(i);
        scrollEditorTo(model.begin.get(i));
        ta.focus({ preventScroll: true });
        ta.setSelectionRange(offset16(model.begin.get(i)), offset16(model.end.get(i)));
      },
    },
  );

  const diagnosticsView = new VirtualList(
    $("diagnostics"),
    () => model.diagnostics.length,
    (i) => {
      const d = model.diagnostics[i];
      return `<div class="row" data-i="${i}" title="${esc(d.message)}"><span class="place">${place(
        d.begin,
      )}</span><span class="kind sev-${d.severity}">${d.severity}</span>${esc(d.message)}</div>`;
    },
    {
      click: (i) => {
        const d = model.diagnostics[i];
        scrollEditorTo(d.begin);
        ta.focus({ preventScroll: true });
        ta.setSelectionRange(offset16(d.begin), offset16(Math.max(d.end, d.begin + 1)));
        const t = model.tokenAt(d.begin);
        if (t >= 0) choose(t);
      },
    },
  );

  // Scrolls the editor to byte b, and the window with it.
  function scrollEditorTo(b) {
    const line = model.place(b).line;
    const top = (line - 1) * LINE;
    if (top < editor.scrollTop || top > editor.scrollTop + heightOf(editor) - 2 * LINE) {
      editor.scrollTop = Math.max(0, top - heightOf(editor) / 3);
    }
    keepWindow();
    renderEditor();
  }

  // What vek-classify prints for token i: a candidate's value as the
  // rewriting leaves its text, any other token's text as an argument.
  function choose(i) {
    chosen = i;
    const t = model.token(i);
    const bytes = model.doc.source(t.begin, t.end - t.begin);
    const out = $("classified");
    $("classified-token").textContent = `'${shown(bytes, 80).replace(/'/g, "'\\''")}'`;
    try {
      out.textContent = t.kind >= 3 ? model.doc.classifyToken(t) : vek.classify(bytes);
      out.className = "";
    } catch (e) {
      if (!(e instanceof VekApi.VekError)) throw e;
      const where = t.kind >= 3 ? ` (at ${place(e.offset)})` : "";
      out.textContent = `${e.message}\nerror occured, bringing down the program${where}`;
      out.className = "failed";
    }
    renderEditor();
    tokensView.render();
    tokensView.show(i);
    scheduleFragment();
  }

  // The token under the caret, chosen as the caret moves.
  function caretMoved() {
    if (!model) return;
    const b = byteOf16(ta.selectionStart);
    let t = model.tokenAt(b);
    if (t < 0 && b > 0) t = model.tokenAt(b - 1);
    if (t >= 0 && t !== chosen) choose(t);
  }
  // The ends of the source, which the window may not hold.
  ta.addEventListener("keydown", (e) => {
    if (!e.ctrlKey || (e.key !== "Home" && e.key !== "End") || e.shiftKey) return;
    e.preventDefault();
    const at = e.key === "Home" ? 0 : model.size;
    editor.scrollTop = e.key === "Home" ? 0 : editor.scrollHeight;
    keepWindow();
    ta.setSelectionRange(offset16(at), offset16(at));
    renderEditor();
  });
  ta.addEventListener("click", caretMoved);
  ta.addEventListener("keyup", (e) => {
    if (e.key.startsWith("Arrow") || e.key === "Home" || e.key === "End") caretMoved();
  });
  editor.addEventListener("scroll", () => {
    keepWindow();
    renderEditor();
  });
  // The textarea is as large as its text: it never scrolls itself.
  ta.addEventListener("scroll", () => {
    ta.scrollTop = 0;
    ta.scrollLeft = 0;
  });
  window.addEventListener("resize", () => {
    heights.clear();
    renderAll();
  });

  // After an edit: the lists show where it happened.
  function follow(change, at) {
    chosen = -1;
    linesView.show(Math.min(change.first, Math.max(0, model.doc.count - 1)));
    const t = model.tokenAt(Math.max(0, at - 1));
    if (t >= 0) tokensView.show(t);
  }

  function summary() {
    return `${model.size} bytes · ${model.doc.count} expressions · ${model.tokenCount} tokens · ${model.diagnostics.length} diagnostics`;
  }

  // Every view drawn: where each is scrolled read first, then the page
  // written, so that it is laid out once.
  function renderAll() {
    const views = [linesView, tokensView, diagnosticsView];
    const at = views.map((v) => v.window());
    const view = inView();
    renderEditor(view);
    views.forEach((v, i) => v.render(at[i]));
    setText($("line-count"), `${model.doc.count} lines`);
    setText($("token-count"), `${model.tokenCount}`);
    const counts = {};
    for (const d of model.diagnostics) counts[d.severity] = (counts[d.severity] || 0) + 1;
    setText(
      $("diagnostic-count"),
      Object.entries(counts)
        .map(([k, v]) => `${v} ${k}${v > 1 ? "s" : ""}`)
        .join(", ") || "none",
    );
    setText(status, summary());
  }

  // --- The state in the fragment: #z= the source deflated (or #s= as it is),
  // base64url, and &t= the chosen token's offset. --------------------------------

  const LINK_CAP = 1 << 18; // bytes of source a link carries
  let fragmentTimer = 0;
  let written = "";
  function scheduleFragment() {
    clearTimeout(fragmentTimer);
    fragmentTimer = setTimeout(() => writeFragment().catch(() => {}), 400);
  }
  const base64url = (bytes) => {
    let s = "";
    for (let i = 0; i < bytes.length; i += 8192) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
    return btoa(s).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
  };
  const unbase64url = (s) => Uint8Array.from(atob(s.replace(/-/g, "+").replace(/_/g, "/")), (c) => c.charCodeAt(0));
  const through = async (bytes, stream) =>
    new Uint8Array(await new Response(new Blob([bytes]).stream().pipeThrough(stream)).arrayBuffer());

  async function writeFragment() {
    const bytes = model.doc.source();
    let hash = "";
    if (bytes.length <= LINK_CAP) {
      hash =
        typeof CompressionStream === "function"
          ? "#z=" + base64url(await through(bytes, new CompressionStream("deflate-raw")))
          : "#s=" + base64url(bytes);
      if (chosen >= 0) hash += `&t=${model.begin.get(chosen)}`;
    }
    written = hash;
    try {
      history.replaceState(null, "", hash || location.pathname + location.search);
    } catch {
      location.hash = hash;
    }
  }

  async function readFragment() {
    const m = /^#([zs])=([A-Za-z0-9_-]*)(?:&t=(\d+))?$/.exec(location.hash);
    if (!m) return false;
    let bytes = unbase64url(m[2]);
    if (m[1] === "z") bytes = await through(bytes, new DecompressionStream("deflate-raw"));
    load(bytes, "from the link");
    if (m[3] !== undefined) {
      const t = model.tokenAt(Number(m[3]));
      if (t >= 0) choose(t);
    }
    written = location.hash;
    return true;
  }
  window.addEventListener("hashchange", () => {
    if (location.hash !== written) readFragment().catch((e) => reportFailure(e));
  });

  // --- Examples and files -------------------------------------------------------

  const examples = $("examples");
  for (const [i, e] of VEK_EXAMPLES.entries()) examples.add(new Option(e.name, String(i)));
  const exampleBytes = (i) => Uint8Array.from(atob(VEK_EXAMPLES[i].source), (c) => c.charCodeAt(0));
  examples.addEventListener("change", () => {
    load(exampleBytes(Number(examples.value)), VEK_EXAMPLES[Number(examples.value)].name);
    scheduleFragment();
  });
  $("file").addEventListener("change", async (e) => {
    const f = e.target.files[0];
    if (!f) return;
    load(new Uint8Array(await f.arrayBuffer()), f.name);
    scheduleFragment();
  });

  try {
    if (!(await readFragment())) load(exampleBytes(0), VEK_EXAMPLES[0].name);
  } catch (e) {
    load(exampleBytes(0), VEK_EXAMPLES[0].name);
  }
  // For the browser test: load bytes as a file would.
  window.vekPlayground.load = (bytes, name) => load(bytes, name);
  window.vekPlayground.model = () => model;
  // Puts the caret at byte b, in view.
  window.vekPlayground.caretAt = (b) => {
    scrollEditorTo(b);
    ta.focus({ preventScroll: true });
    ta.setSelectionRange(offset16(b), offset16(b));
  };
  window.vekPlayground.ready = true;
})().catch((e) => {
  document.getElementById("status").textContent = `the playground could not start: ${e.message}`;
  throw e;
});
