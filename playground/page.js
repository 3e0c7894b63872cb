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
// megabyte makes slow. Scrolling moves the window. So the page keeps the
// history of edits itself, in bytes of the whole source (the textarea's own
// would hold the window's text, and is lost whenever the window moves), and
// a line too long to draw whole is drawn around the view alone.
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
  const PAD = 4; // px: the editor's padding, top and bottom
  const LEFT = 8; // px: the editor's padding, left and right
  const TAB = 8; // columns: tab-size in page.css
  const MARGIN = 15; // lines the textarea holds beyond the view, each side
  const LONG = 2048; // bytes: a longer line is drawn a piece around the view
  const PIECE = 256; // columns: a piece of a long line ends at a multiple
  const STEP = 1024; // bytes between the kept columns of a long line
  const KEPT = 5000; // steps the history keeps

  const fromBase64 = (s) => {
    const bin = atob(s);
    const out = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
    return out;
  };
  // The module's bytes are handed to it (build.mjs takes them out of its
  // text): left alone, it would fetch them from a data: address, which the
  // page's policy refuses (it fetches nothing), and log the refusal.
  const wasmBinary = fromBase64(VEK_WASM);
  const vek = await VekApi.load(() => createVekModule({ wasmBinary }));

  // --- The source as the textarea shows it ------------------------------------

  const CR = "\u240d";
  const NUL = "\u2400";
  let latin1 = false; // bytes that are not UTF-8: one character a byte
  const utf8 = new TextDecoder("utf-8");
  const utf8Strict = new TextDecoder("utf-8", { fatal: true });
  const utf8Encoder = new TextEncoder();
  const EMPTY = new Uint8Array(0);

  const marked = (s) =>
    s.indexOf("\r") >= 0 || s.indexOf("\0") >= 0 ? s.replace(/\r/g, CR).replace(/\0/g, NUL) : s;

  function decode(bytes) {
    if (!latin1) return marked(utf8.decode(bytes));
    const parts = [];
    for (let i = 0; i < bytes.length; i += 8192) {
      parts.push(String.fromCharCode.apply(null, bytes.subarray(i, i + 8192)));
    }
    return marked(parts.join(""));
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

  // --- What vek prints ------------------------------------------------------------

  const esc = (s) => s.replace(/[&<>"]/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;" })[c]);
  const HEX = "0123456789ABCDEF";

  // The length of the whole UTF-8 character that begins at b[q], or 0 when
  // none does (a lone or cut byte, an overlong form, a surrogate).
  function charLength(b, q) {
    const c = b[q];
    if (c < 0x80) return 1;
    const len = c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
    if (len === 0 || q + len > b.length) return 0;
    for (let r = 1; r < len; r++) if ((b[q + r] & 0xc0) !== 0x80) return 0;
    const d = b[q + 1];
    // (Overlong forms, surrogates and past U+10FFFF.)
    const bad = (c === 0xe0 && d < 0xa0) || (c === 0xed && d > 0x9f) || (c === 0xf0 && d < 0x90) || (c === 0xf4 && d > 0x8f);
    return bad ? 0 : len;
  }

  // Bytes that vek prints, as HTML, up to the first character that starts
  // at `cap` or past it: whole characters as themselves (a newline and a
  // tab as ↵ and ⇥ when `marks`), a byte that begins none as its value,
  // \xC3, marked. Returns the HTML and how many bytes it shows.
  function printedHtml(bytes, cap = bytes.length, marks = false) {
    const out = [];
    const whole = (from, to) => {
      if (to <= from) return;
      const s = marked(utf8.decode(bytes.subarray(from, to)));
      out.push(esc(marks ? s.replace(/\n/g, "↵").replace(/\t/g, "⇥") : s));
    };
    let run = 0;
    let q = 0;
    while (q < cap && q < bytes.length) {
      const len = bytes[q] < 0x80 ? 1 : charLength(bytes, q);
      if (len > 0) {
        q += len;
        continue;
      }
      whole(run, q);
      out.push(`<span class="byte">\\x${HEX[bytes[q] >> 4]}${HEX[bytes[q] & 15]}</span>`);
      run = ++q;
    }
    whole(run, q);
    return [out.join(""), q];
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
  // Where the source came from: { file } (its name), { link }, or an example.
  let origin = {};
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
  // Over many characters, so that the width of one is exact enough to
  // place the ten-thousandth column.
  function measureChar() {
    const probe = document.createElement("span");
    probe.textContent = "0".repeat(10000);
    probe.style.font = getComputedStyle(ta).font;
    probe.style.position = "absolute";
    probe.style.whiteSpace = "pre";
    document.body.append(probe);
    charWidth = probe.getBoundingClientRect().width / 10000;
    probe.remove();
  }

  // The boxes' sizes, read when the window is resized alone: reading one
  // after a change to the page would lay it out again there and then.
  const heights = new Map();
  const widths = new Map();
  const heightOf = (el) => {
    if (!heights.has(el)) heights.set(el, el.clientHeight);
    return heights.get(el);
  };
  const widthOf = (el) => {
    if (!widths.has(el)) widths.set(el, el.clientWidth);
    return widths.get(el);
  };

  // Wide enough for the window's longest line, so that the textarea never
  // scrolls on its own (the box around it does).
  function fitWidth() {
    let longest = 0;
    for (const line of text.split("\n")) longest = Math.max(longest, line.length + TAB * (line.split("\t").length - 1));
    const width = Math.max(editor.clientWidth, Math.ceil((longest + 4) * charWidth) + 2 * LEFT + 40);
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
  // was in the source when it lies in the new window (and `keep`).
  function setWindow(first, last, keep = true) {
    first = Math.max(1, first);
    last = Math.max(first, Math.min(model.lineCount, last));
    const focused = keep && document.activeElement === ta && text.length > 0;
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

  // The lines in view, 1-based, and where the view starts across.
  function inView() {
    const first = Math.max(1, Math.floor((editor.scrollTop - PAD) / LINE) + 1);
    return [first, Math.min(model.lineCount, first + Math.ceil(heightOf(editor) / LINE)), editor.scrollLeft];
  }

  // Moves the window when the view comes near its edges.
  function keepWindow() {
    const [first, last] = inView();
    const top = win.line === 1 ? 1 : win.line + MARGIN / 3;
    const bottom = win.line + win.lines - 1 >= model.lineCount ? model.lineCount : win.line + win.lines - 1 - MARGIN / 3;
    if (first < top || last > bottom) setWindow(first - MARGIN, last + MARGIN);
  }

  function load(bytes, from) {
    try {
      utf8Strict.decode(bytes);
      latin1 = false;
    } catch {
      latin1 = true;
    }
    origin = from;
    if (model) model.free();
    model = new Model(vek, bytes);
    edits.clear();
    columns.clear();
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
    labels();
  }

  // --- Columns ------------------------------------------------------------------
  // Where a line's characters stand across, in columns of the monospace
  // font: a tab runs to the next multiple of TAB, any other character takes
  // one (a byte that continues a character none). A long line's columns are
  // kept as checkpoints, the first character at or past every STEP bytes,
  // until an edit touches its bytes.

  const columns = new Map(); // a long line's start: { end, at, col }

  // Scans b[from, to), whose first character starts at column `col`, up to
  // the first character that starts at `until` or past it. Returns where it
  // stopped and the column there.
  function scan(b, from, to, col, until = Infinity) {
    let q = from;
    for (; q < to; q++) {
      const c = b[q];
      if (!latin1 && (c & 0xc0) === 0x80) continue;
      if (col >= until) break;
      col = c === 9 ? col - (col % TAB) + TAB : col + 1;
    }
    return [q, col];
  }

  function columnsOf(ls, le) {
    let kept = columns.get(ls);
    if (kept && kept.end === le) return kept;
    const b = model.doc.source(ls, le - ls);
    const at = [0];
    const col = [0];
    let c = 0;
    for (let q = 0; q < b.length; q++) {
      const x = b[q];
      if (!latin1 && (x & 0xc0) === 0x80) continue;
      if (q >= at.length * STEP) {
        at.push(q);
        col.push(c);
      }
      c = x === 9 ? c - (c % TAB) + TAB : c + 1;
    }
    kept = { end: le, at, col };
    if (columns.size >= 256) columns.clear();
    columns.set(ls, kept);
    return kept;
  }

  // After an edit of bytes [b0, b1) that grew the source by `delta`: the
  // lines after it move, those it touched are worked out again.
  function moveColumns(b0, b1, delta) {
    if (columns.size === 0) return;
    const kept = [...columns];
    columns.clear();
    for (const [ls, c] of kept) {
      if (b1 <= ls) columns.set(ls + delta, { ...c, end: c.end + delta });
      else if (b0 >= c.end) columns.set(ls, c);
    }
  }

  // The first character of the long line [ls, le) that starts at column
  // `until` or past it (or its end): its offset in the line, and its column.
  function locate(ls, le, until) {
    const { at, col } = columnsOf(ls, le);
    let lo = 1;
    let hi = col.length;
    while (lo < hi) {
      const mid = (lo + hi) >>> 1;
      if (col[mid] <= until) lo = mid + 1;
      else hi = mid;
    }
    const i = lo - 1;
    const end = i + 1 < at.length ? at[i + 1] : le - ls;
    const [q, c] = scan(model.doc.source(ls + at[i], end - at[i]), 0, end - at[i], col[i], until);
    return [at[i] + q, c];
  }

  // The column of byte b.
  function columnAt(b) {
    const line = model.place(b).line;
    const ls = model.lineStart(line);
    const le = model.lineEnd(line);
    let from = 0;
    let col = 0;
    if (le - ls > LONG) {
      const kept = columnsOf(ls, le);
      let i = kept.at.length - 1;
      while (i > 0 && kept.at[i] > b - ls) i--;
      from = kept.at[i];
      col = kept.col[i];
    }
    return scan(model.doc.source(ls + from, b - ls - from), 0, b - ls - from, col)[1];
  }

  // --- Edits --------------------------------------------------------------------
  // Every change to the source goes through apply() and settle(): one typed
  // into the textarea (which shows it already), a Tab, or one taken back or
  // done again from the history (which the textarea is given).

  // Inputs that make runs, a step of the history each: typing, deleting
  // backwards, deleting forwards, and an input method's composing.
  const RUNS = {
    insertText: "type",
    insertLineBreak: "type",
    insertParagraph: "type",
    deleteContentBackward: "back",
    deleteWordBackward: "back",
    deleteSoftLineBackward: "back",
    deleteHardLineBackward: "back",
    deleteContentForward: "forward",
    deleteWordForward: "forward",
    deleteSoftLineForward: "forward",
    deleteHardLineForward: "forward",
    insertCompositionText: "compose",
  };

  const join = (parts, reversed) => {
    if (parts.length === 1) return parts[0];
    const all = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
    let at = 0;
    for (const p of reversed ? [...parts].reverse() : parts) {
      all.set(p, at);
      at += p.length;
    }
    return all;
  };

  // The history: steps of { kind, at, removed, inserted } (bytes, kept as
  // parts that a run appends to, joined when the step is replayed). A step
  // of a run grows while the next input of its kind comes at the place
  // where it ends and nothing else happened in between (`open`).
  const edits = {
    done: [],
    undone: [],
    open: false,
    clear() {
      this.done = [];
      this.undone = [];
      this.open = false;
    },
    record(kind, at, removed, inserted) {
      this.undone = [];
      const last = this.done[this.done.length - 1];
      if (this.open && last && last.kind === kind) {
        if (kind === "type" && removed.length === 0 && at === last.at + last.insertedLength) {
          last.inserted.push(inserted);
          last.insertedLength += inserted.length;
          return;
        }
        if (
          (kind === "back" && inserted.length === 0 && at + removed.length === last.at) ||
          (kind === "forward" && inserted.length === 0 && at === last.at)
        ) {
          // (A run backwards keeps its parts last first.)
          last.removed.push(removed);
          last.removedLength += removed.length;
          last.at = at;
          return;
        }
        if (kind === "compose" && at === last.at && removed.length === last.insertedLength) {
          last.inserted = [inserted];
          last.insertedLength = inserted.length;
          return;
        }
      }
      this.done.push({
        kind,
        at,
        removed: [removed],
        removedLength: removed.length,
        inserted: [inserted],
        insertedLength: inserted.length,
      });
      if (this.done.length > 2 * KEPT) this.done = this.done.slice(-KEPT);
      this.open = kind in RUN_KINDS;
    },
  };
  const RUN_KINDS = { type: 1, back: 1, forward: 1, compose: 1 };

  function undo(stamp) {
    edits.open = false;
    const step = edits.done.pop();
    if (!step) return;
    edits.undone.push(step);
    const removed = join(step.removed, step.kind === "back");
    step.removed = [removed];
    replay(step.at, step.at + step.insertedLength, removed, step.at, step.at + removed.length, stamp);
  }

  function redo(stamp) {
    edits.open = false;
    const step = edits.undone.pop();
    if (!step) return;
    edits.done.push(step);
    const inserted = join(step.inserted, false);
    step.inserted = [inserted];
    const end = step.at + inserted.length;
    replay(step.at, step.at + step.removedLength, inserted, end, end, stamp);
  }

  // The one place the source changes: the model edited, and what the page
  // keeps of the source moved with it. Returns what the edit cost, or null
  // when the library failed: the document is as it was, or as the edit left
  // it (out of memory), and everything is made again from it.
  function apply(b0, b1, bytes) {
    try {
      const cost = model.edit(b0, b1, bytes);
      moveColumns(b0, b1, bytes.length - (b1 - b0));
      return cost;
    } catch (e) {
      if (!(e instanceof VekApi.VekError)) throw e;
      try {
        model.reset();
      } catch {
        // The views keep what they had; the next edit tries again.
      }
      columns.clear();
      edits.clear();
      setWindow(win.line, win.line + win.lines - 1);
      renderAll();
      labels();
      reportFailure(e);
      return null;
    }
  }

  const newlines = (str) => str.split("\n").length - 1;

  // [start, oldEnd) of the window's text is [start, newEnd) of `value`, the
  // textarea's text now: the edit made in the source, and in the history.
  function edited(value, start, oldEnd, newEnd, kind, times) {
    const b0 = byteOf16(start);
    const b1 = byteOf16(oldEnd);
    const inserted = value.slice(start, newEnd);
    resync = false;
    const bytes = encode(inserted);
    // The window holds the edit: its end and its lines move with it.
    const grown = newlines(inserted) - newlines(text.slice(start, oldEnd));
    const removed = b1 > b0 ? model.doc.source(b0, b1 - b0) : EMPTY;
    text = value;
    const cost = apply(b0, b1, bytes);
    if (!cost) return;
    edits.record(kind, b0, removed, bytes);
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
    if (((lineEnd < 0 ? text.length : lineEnd) - lineStart + 4) * charWidth + 2 * LEFT > taWidth) fitWidth();
    settle(cost, b0 + bytes.length, inserted, times);
  }

  // Bytes [b0, b1) replaced from the history: the view goes there, the
  // textarea is given its window again, and the selection is [s0, s1).
  function replay(b0, b1, bytes, s0, s1, stamp) {
    const began = performance.now();
    const cost = apply(b0, b1, bytes);
    if (!cost) return;
    fitHeights();
    scrollEditorTo(s0, true);
    ta.setSelectionRange(offset16(s0), offset16(s1));
    settle(cost, s1, "", { stamp, began, read: began, compared: began });
  }

  // After any edit: every view drawn again, and the keystroke measured.
  function settle(cost, at, inserted, { stamp, began, read, compared }) {
    const edited = performance.now();
    follow(cost.change, at);
    renderAll();
    labels();
    const worked = performance.now();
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
  }

  ta.addEventListener("beforeinput", (event) => {
    // The page's history, not the textarea's (from a menu, say).
    if (event.inputType === "historyUndo" || event.inputType === "historyRedo") {
      event.preventDefault();
      if (event.inputType === "historyUndo") undo(event.timeStamp);
      else redo(event.timeStamp);
      return;
    }
    selStart = ta.selectionStart;
    selEnd = ta.selectionEnd;
  });

  ta.addEventListener("input", (event) => {
    const began = performance.now();
    const value = ta.value;
    const caret = ta.selectionEnd;
    const read = performance.now();
    // Typing, deleting and pasting replace the selection there was and
    // leave the caret after what they put in; anything else (a drop, an
    // undo the page could not take) is found by comparing the texts.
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
    const kind = (plain && RUNS[event.inputType]) || "other";
    edited(value, start, oldEnd, newEnd, kind, { stamp: event.timeStamp, began, read, compared: performance.now() });
  });

  // Tab types a tab, a step of its own; after Escape, Tab (or Shift+Tab)
  // moves the focus on, as code editors have it.
  function insertTab(stamp) {
    const began = performance.now();
    const start = ta.selectionStart;
    const end = ta.selectionEnd;
    ta.setRangeText("\t", start, end, "end");
    edited(ta.value, start, end, start + 1, "tab", { stamp, began, read: began, compared: performance.now() });
  }

  let statusTimer = 0;
  function reportFailure(e) {
    setText(status, `the library failed: ${e.message}`);
  }

  // --- Views --------------------------------------------------------------------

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

  // Bytes [ls, le) of a line, highlighted: each byte gets its token's kind,
  // the gravest diagnostic over it, and whether it is hovered or chosen;
  // runs of bytes alike are drawn as one piece. Both ends begin characters.
  function pieceHtml(ls, le) {
    const n = le - ls;
    if (n === 0) return "";
    const bytes = model.doc.source(ls, n);
    const kinds = new Array(n).fill("");
    const [ti, tj] = model.tokensIn(ls, le);
    for (let t = ti; t < tj; t++) {
      const cls = "k-" + kindOf(t) + (t === chosen ? " chosen" : "");
      const a = Math.max(model.begin.get(t), ls) - ls;
      const b = Math.min(model.end.get(t), le) - ls;
      for (let q = a; q < b; q++) kinds[q] = cls;
    }
    const sev = new Uint8Array(n);
    const list = model.diagnostics;
    for (let d = model.diagnosticsFrom(ls); d < list.length && list[d].begin < le; d++) {
      const rank = SEVERITY_RANK[list[d].severity];
      // An empty span still marks its byte.
      const a = Math.max(list[d].begin, ls) - ls;
      const b = Math.max(Math.min(list[d].end, le) - ls, a + 1);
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

  // One line of the editor: whole, or when long, the piece of it that
  // covers columns [from, to), after a gap as wide as what comes before.
  function lineHtml(line, from, to) {
    const ls = model.lineStart(line);
    const le = model.lineEnd(line);
    if (le - ls <= LONG) return pieceHtml(ls, le);
    const [a, col] = locate(ls, le, from);
    const [b] = locate(ls, le, to);
    const gap = col > 0 ? `<span class="gap" style="width:${col * charWidth}px"></span>` : "";
    return gap + pieceHtml(ls + a, ls + b);
  }

  // The lines in view, highlighted, where the textarea has them: a long
  // one from a multiple of PIECE columns before the view to one after it.
  function renderEditor(view = inView()) {
    const [first, last, left] = view;
    const c0 = Math.max(0, (left - LEFT) / charWidth);
    const c1 = (left + widthOf(editor)) / charWidth;
    const from = Math.max(0, (Math.floor(c0 / PIECE) - 1) * PIECE);
    const to = (Math.floor(c1 / PIECE) + 2) * PIECE;
    const rows = [];
    for (let line = first; line <= Math.min(model.lineCount, last + 1); line++) {
      rows.push(`<div class="row">${lineHtml(line, from, to)}</div>`);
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
      const [body, end] = printedHtml(head.text, 200, true);
      const blank = /^ +$/.test(body);
      return `<div class="row" data-i="${i}" title="${title}"><span class="place">${s.line}:${s.column}</span>${
        blank ? `<span class="blank">${"·".repeat(body.length)}</span>` : body
      }${head.length > end ? "…" : ""}</div>`;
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
        edits.open = false;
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
        edits.open = false;
        const t = model.tokenAt(d.begin);
        if (t >= 0) choose(t);
      },
    },
  );

  // Scrolls the editor to byte b, down and across, and the window with it
  // (given the source again when `refresh`: the source changed under it).
  function scrollEditorTo(b, refresh = false) {
    const line = model.place(b).line;
    const top = (line - 1) * LINE;
    if (top < editor.scrollTop || top > editor.scrollTop + heightOf(editor) - 2 * LINE) {
      editor.scrollTop = Math.max(0, top - heightOf(editor) / 3);
    }
    if (refresh) {
      const [first, last] = inView();
      setWindow(first - MARGIN, last + MARGIN, false);
    } else keepWindow();
    const x = LEFT + columnAt(b) * charWidth;
    const width = widthOf(editor);
    if (x < editor.scrollLeft + charWidth || x > editor.scrollLeft + width - 4 * charWidth) {
      editor.scrollLeft = Math.max(0, x - width / 3);
    }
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
      out.innerHTML = printedHtml(t.kind >= 3 ? model.doc.classifyToken(t, true) : vek.classify(bytes, true))[0];
      out.className = "";
    } catch (e) {
      if (!(e instanceof VekApi.VekError)) throw e;
      const where = t.kind >= 3 ? ` (at ${place(e.offset)})` : "";
      out.innerHTML = printedHtml(e.bytes)[0] + esc(`\nerror occured, bringing down the program${where}`);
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

  // Keys the page takes from the textarea: Tab, undo and redo, and the
  // ends of the source, which the window may not hold.
  const MODIFIERS = new Set(["Shift", "Control", "Alt", "Meta"]);
  const MOVES = new Set(["ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown", "Home", "End", "PageUp", "PageDown"]);
  let escaped = false; // Escape was the last key: Tab moves the focus on
  ta.addEventListener("keydown", (e) => {
    if (e.isComposing || MODIFIERS.has(e.key)) return;
    const leave = escaped;
    escaped = e.key === "Escape";
    const mod = e.ctrlKey || e.metaKey;
    if (e.key === "Tab" && !mod && !e.altKey) {
      if (leave) return;
      e.preventDefault();
      if (!e.shiftKey) insertTab(e.timeStamp);
      return;
    }
    // The letter as typed, or where it stands on a layout of other letters.
    const letter = /^[a-z]$/i.test(e.key)
      ? e.key.toLowerCase()
      : /^Key[A-Z]$/.test(e.code)
        ? e.code[3].toLowerCase()
        : "";
    if (mod && !e.altKey && (letter === "z" || (letter === "y" && !e.shiftKey))) {
      e.preventDefault();
      if (letter === "z" && !e.shiftKey) undo(e.timeStamp);
      else redo(e.timeStamp);
      return;
    }
    if (MOVES.has(e.key)) edits.open = false;
    if (!mod || (e.key !== "Home" && e.key !== "End") || e.shiftKey) return;
    e.preventDefault();
    const at = e.key === "Home" ? 0 : model.size;
    scrollEditorTo(at);
    ta.setSelectionRange(offset16(at), offset16(at));
  });
  ta.addEventListener("pointerdown", () => (edits.open = false));
  ta.addEventListener("blur", () => {
    edits.open = false;
    escaped = false;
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
    widths.clear();
    renderAll();
  });

  // After an edit: the lists show where it happened.
  function follow(change, at) {
    chosen = -1;
    linesView.show(Math.min(change.first, Math.max(0, model.doc.count - 1)));
    const t = model.tokenAt(Math.max(0, at - 1));
    if (t >= 0) tokensView.show(t);
  }

  // A count and its noun, in the singular or the plural.
  const PLURAL = {
    byte: "bytes",
    expression: "expressions",
    token: "tokens",
    diagnostic: "diagnostics",
    line: "lines",
    error: "errors",
    warning: "warnings",
    information: "information",
    hint: "hints",
  };
  const count = (n, noun) => `${n} ${n === 1 ? noun : PLURAL[noun]}`;

  function summary() {
    return [
      count(model.size, "byte"),
      count(model.doc.count, "expression"),
      count(model.tokenCount, "token"),
      count(model.diagnostics.length, "diagnostic"),
    ].join(" · ");
  }

  // Every view drawn: where each is scrolled read first, then the page
  // written, so that it is laid out once.
  function renderAll() {
    const views = [linesView, tokensView, diagnosticsView];
    const at = views.map((v) => v.window());
    const view = inView();
    renderEditor(view);
    views.forEach((v, i) => v.render(at[i]));
    setText($("line-count"), count(model.doc.count, "line"));
    setText($("token-count"), `${model.tokenCount}`);
    const counts = [0, 0, 0, 0, 0];
    for (const d of model.diagnostics) counts[SEVERITY_RANK[d.severity]]++;
    const severities = Object.keys(SEVERITY_RANK).filter((s) => counts[SEVERITY_RANK[s]] > 0);
    setText($("diagnostic-count"), severities.map((s) => count(counts[SEVERITY_RANK[s]], s)).join(", ") || "none");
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
  const unbase64url = (s) => fromBase64(s.replace(/-/g, "+").replace(/_/g, "/"));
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
    load(bytes, { link: true });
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

  // --- Examples, files and the labels of what is shown --------------------------

  const examples = $("examples");
  // Chosen when the source is no example's.
  const none = new Option("—", "");
  none.hidden = true;
  examples.add(none);
  for (const [i, e] of VEK_EXAMPLES.entries()) examples.add(new Option(e.name, String(i)));
  const exampleBytes = VEK_EXAMPLES.map((e) => fromBase64(e.source));

  // The example whose bytes the source is, or -1: the examples are small,
  // and only one of the source's size is compared.
  function exampleShown() {
    const n = model.size;
    for (let i = 0; i < exampleBytes.length; i++) {
      const e = exampleBytes[i];
      if (e.length !== n) continue;
      const bytes = model.doc.source();
      let q = 0;
      while (q < n && bytes[q] === e[q]) q++;
      if (q === n) return i;
    }
    return -1;
  }

  // The source's label and the example menu name what is shown: a file's
  // name, an example's while the source is that example, the link's while
  // it is unedited.
  function labels() {
    const i = exampleShown();
    const link = origin.link && edits.done.length === 0 ? "from the link" : "";
    const name = origin.file ?? (i >= 0 ? VEK_EXAMPLES[i].name : link);
    setText($("encoding"), `${name}${latin1 ? " — not UTF-8: shown one character a byte" : ""}`);
    const value = i >= 0 ? String(i) : "";
    if (examples.value !== value) examples.value = value;
  }

  examples.addEventListener("change", () => {
    if (examples.value === "") return;
    load(exampleBytes[Number(examples.value)], {});
    scheduleFragment();
  });
  $("file").addEventListener("change", async (e) => {
    const f = e.target.files[0];
    if (!f) return;
    load(new Uint8Array(await f.arrayBuffer()), { file: f.name });
    scheduleFragment();
  });

  try {
    if (!(await readFragment())) load(exampleBytes[0], {});
  } catch (e) {
    load(exampleBytes[0], {});
  }
  // For the browser test: load bytes as a file would.
  window.vekPlayground.load = (bytes, name) => load(bytes, { file: name });
  window.vekPlayground.model = () => model;
  // Puts the caret at byte b, in view.
  window.vekPlayground.caretAt = (b) => {
    scrollEditorTo(b);
    ta.focus({ preventScroll: true });
    ta.setSelectionRange(offset16(b), offset16(b));
    edits.open = false;
  };
  window.vekPlayground.ready = true;
})().catch((e) => {
  document.getElementById("status").textContent = `the playground could not start: ${e.message}`;
  throw e;
});
