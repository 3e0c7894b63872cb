// The playground: a source on the left, and beside it what the front end
// makes of it, kept up on every keystroke through the library's document
// (model.js): the lines `vek` prints, the tokens, the diagnostics and what
// `vek-classify` prints for a token. Every view draws only what is in view.
//
// The page keeps the source's bytes in the document (they are what `vek`
// reads) and shows them decoded (page-text.js); an edit is turned back
// into bytes at its place alone, so the bytes around it stay exactly as
// they were. The textarea holds a window of the source (page-window.js),
// so the page keeps the history of edits itself (page-history.js), and a
// line too long to draw whole is drawn around the view alone
// (page-columns.js, page-highlight.js). This file ties them together: the
// edits, the views and the keys.
(async function () {
  "use strict";
  const { Model } = VekModel;
  const { Codec, esc, printedHtml, fromBase64 } = VekText;
  const { LINE, setText, setStyle, redraw, sizes, VirtualList } = VekLists;
  const { Columns } = VekColumns;
  const { History, RUNS } = VekHistory;
  const { Highlighter } = VekHighlight;
  const { EditorWindow } = VekWindow;
  const $ = (id) => document.getElementById(id);
  const ta = $("source");
  const editor = $("editor");
  const overlay = $("overlay");
  const status = $("status");
  const PIECE = 256; // columns: a piece of a long line ends at a multiple

  // The module's bytes are handed to it (build.mjs takes them out of its
  // text): left alone, it would fetch them from a data: address, which the
  // page's policy refuses (it fetches nothing), and log the refusal.
  const wasmBinary = fromBase64(VEK_WASM);
  const vek = await VekApi.load(() => createVekModule({ wasmBinary }));

  const codec = new Codec();
  const columns = new Columns(() => model, codec);
  const EMPTY = new Uint8Array(0);

  // --- State --------------------------------------------------------------------

  let model = null;
  let hover = null; // the span of the line hovered in "What vek prints"
  let chosen = -1; // the token chosen
  let selStart = -1;
  let selEnd = -1;
  // Where the source came from: { file } (its name), { link }, or an example.
  let origin = {};
  const keystrokes = []; // for the browser test and the benchmark
  window.vekPlayground = { keystrokes, ready: false, version: vek.version() };

  // The textarea's window onto the source.
  const win = new EditorWindow({ ta, editor, spacer: $("editor-spacer") }, () => model, codec, columns);

  function load(bytes, from) {
    codec.showing(bytes);
    origin = from;
    if (model) model.free();
    model = new Model(vek, bytes);
    edits.clear();
    columns.clear();
    win.load();
    chosen = -1;
    hover = null;
    $("classified").textContent = "Click a token to see what vek-classify prints for it.";
    $("classified").className = "";
    $("classified-token").textContent = "";
    renderAll();
    labels();
  }

  // --- Edits --------------------------------------------------------------------
  // Every change to the source goes through apply() and settle(): one typed
  // into the textarea (which shows it already), a Tab, or one taken back or
  // done again from the history (which the textarea is given).

  const edits = new History();

  function undo(stamp) {
    const step = edits.back();
    if (step) replay(step, stamp);
  }

  function redo(stamp) {
    const step = edits.forward();
    if (step) replay(step, stamp);
  }

  // The one place the source changes: the model edited, and what the page
  // keeps of the source moved with it. Returns what changed in each of the
  // document's lists, or null when the library failed: the document is as
  // it was, and everything is drawn again from it.
  function apply(b0, b1, bytes) {
    try {
      const change = model.edit(b0, b1, bytes);
      columns.move(b0, b1, bytes.length - (b1 - b0));
      return change;
    } catch (e) {
      if (!(e instanceof VekApi.VekError)) throw e;
      model.reset();
      columns.clear();
      edits.clear();
      win.again();
      renderAll();
      labels();
      reportFailure(e);
      return null;
    }
  }

  // [start, oldEnd) of the window's text is [start, newEnd) of `value`, the
  // textarea's text now: the edit made in the source, and in the history.
  function edited(value, start, oldEnd, newEnd, kind, times) {
    const b0 = win.byteOf16(start);
    const b1 = win.byteOf16(oldEnd);
    const inserted = value.slice(start, newEnd);
    const bytes = codec.encode(inserted);
    const removed = b1 > b0 ? model.doc.source(b0, b1 - b0) : EMPTY;
    const lines = win.take(value, start, oldEnd, newEnd);
    const change = apply(b0, b1, bytes);
    if (!change) return;
    edits.record(kind, b0, removed, bytes);
    win.grow(bytes.length - (b1 - b0), lines, newEnd);
    if (codec.resync) {
      const at = b0 + bytes.length;
      win.again();
      win.select(at, at);
    }
    settle(change, b0 + bytes.length, inserted, times);
  }

  // Bytes [begin, end) replaced from the history: the view goes there, the
  // textarea is given its window again, and the selection is [s0, s1).
  function replay({ begin, end, bytes, s0, s1 }, stamp) {
    const began = performance.now();
    const change = apply(begin, end, bytes);
    if (!change) return;
    win.fitHeights();
    scrollEditorTo(s0, true);
    win.select(s0, s1);
    settle(change, s1, "", { stamp, began, read: began, compared: began });
  }

  // After any edit: every view drawn again, and the keystroke measured.
  function settle(change, at, inserted, { stamp, began, read, compared }) {
    const edited = performance.now();
    follow(change.expressions, at);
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
          // The tokens and the diagnostics the edit made.
          tokens: change.tokens.added,
          diagnostics: change.diagnostics.added,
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
    const text = win.text;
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

  const highlighter = new Highlighter(vek, () => model, codec, columns);

  // The lines in view, highlighted, where the textarea has them: a long
  // one from a multiple of PIECE columns before the view to one after it.
  function renderEditor(view = win.inView()) {
    const [first, last, left] = view;
    const [c0, c1] = win.columnsInView(left);
    const from = Math.max(0, (Math.floor(c0 / PIECE) - 1) * PIECE);
    const to = (Math.floor(c1 / PIECE) + 2) * PIECE;
    const lines = highlighter.lines(first, Math.min(model.lineCount, last + 1), from, to, win.charWidth, { chosen, hover });
    redraw(overlay, lines);
    setStyle(overlay, "top", `${(first - 1) * LINE}px`);
  }

  const place = (b) => {
    const p = model.place(b);
    return `${p.line}:${p.column}`;
  };
  const shown = (bytes, cap) => {
    const s = codec.decode(bytes.subarray(0, cap)).replace(/\n/g, "↵").replace(/\t/g, "⇥");
    return bytes.length > cap ? s + "…" : s;
  };

  // Rows [first, last) made one at a time by row(i).
  const each = (row) => (first, last) => {
    const html = [];
    for (let i = first; i < last; i++) html.push(row(i));
    return html;
  };

  const linesView = new VirtualList($("lines"), {
    count: () => model.doc.count,
    rows: each((i) => {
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
    }),
    hover: (i) => {
      hover = i < 0 ? null : model.doc.span(i);
      if (hover) {
        setText(status, `${summary()} · expression ${i + 1} comes from ${hover.line}:${hover.column}–${hover.endLine}:${hover.endColumn}`);
        // A span may lie outside the editor's view: bring it in.
        scrollEditorTo(hover.begin);
      }
      renderEditor();
    },
  });

  // The tokens in view, read at once.
  const tokensView = new VirtualList($("tokens"), {
    count: () => model.tokenCount,
    rows: (first, last) => {
      const t = model.tokens(first, last - first);
      const html = [];
      for (let k = 0; k < t.count; k++) {
        const i = first + k;
        const b = t.begin[k];
        const kind = highlighter.kindClass(t.kind[k], b, t.end[k]);
        html.push(
          `<div class="row${i === chosen ? " chosen" : ""}" data-i="${i}"><span class="place">${t.line[k]}:${
            t.column[k]
          }</span><span class="kind">${kind}</span><span class="k-${kind}">${esc(
            shown(model.doc.source(b, Math.min(t.end[k] - b, 121)), 120),
          )}</span></div>`,
        );
      }
      return html;
    },
    click: (i) => {
      const t = model.token(i);
      if (!t) return;
      choose(i);
      scrollEditorTo(t.begin);
      ta.focus({ preventScroll: true });
      win.select(t.begin, t.end);
      edits.open = false;
    },
  });

  // The page's list of diagnostics, the gravest first, bounded (model.js).
  const diagnosticsView = new VirtualList($("diagnostics"), {
    count: () => model.shownCount,
    rows: (first, last) =>
      model.shown(first, last).map(
        (d, k) =>
          `<div class="row" data-i="${first + k}" title="${esc(d.message)}"><span class="place">${d.line}:${
            d.column
          }</span><span class="kind sev-${d.severity}">${d.severity}</span>${esc(d.message)}</div>`,
      ),
    click: (i) => {
      const [d] = model.shown(i, i + 1);
      if (!d) return;
      scrollEditorTo(d.begin);
      ta.focus({ preventScroll: true });
      win.select(d.begin, Math.max(d.end, d.begin + 1));
      edits.open = false;
      const t = model.tokenAt(d.begin);
      if (t >= 0) choose(t);
    },
  });

  // Scrolls the editor to byte b, down and across, and the window with it
  // (given the source again when `refresh`: the source changed under it).
  function scrollEditorTo(b, refresh = false) {
    win.scrollTo(b, refresh);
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
      out.innerHTML = printedHtml(highlighter.isCandidate(t.kind) ? model.doc.classifyToken(t, true) : vek.classify(bytes, true))[0];
      out.className = "";
    } catch (e) {
      if (!(e instanceof VekApi.VekError)) throw e;
      const where = highlighter.isCandidate(t.kind) ? ` (at ${place(e.offset)})` : "";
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
    const b = win.byteOf16(ta.selectionStart);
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
    win.select(at, at);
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
    win.keep();
    renderEditor();
  });
  // The textarea is as large as its text: it never scrolls itself.
  ta.addEventListener("scroll", () => {
    ta.scrollTop = 0;
    ta.scrollLeft = 0;
  });
  window.addEventListener("resize", () => {
    sizes.clear();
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
      count(model.diagnosticCount, "diagnostic"),
    ].join(" · ");
  }

  // Every view drawn: where each is scrolled read first, then the page
  // written, so that it is laid out once.
  function renderAll() {
    const views = [linesView, tokensView, diagnosticsView];
    const at = views.map((v) => v.window());
    const view = win.inView();
    renderEditor(view);
    views.forEach((v, i) => v.render(at[i]));
    setText($("line-count"), count(model.doc.count, "line"));
    setText($("token-count"), `${model.tokenCount}`);
    // Every diagnostic counts, those the list leaves out too.
    const counts = model.severityCounts();
    const severities = highlighter.severities.filter((s) => counts[s] > 0);
    setText($("diagnostic-count"), severities.map((s) => count(counts[s], s)).join(", ") || "none");
    setText(status, summary());
  }

  // --- The state in the fragment (page-link.js) ---------------------------------

  let fragmentTimer = 0;
  let written = "";
  function scheduleFragment() {
    clearTimeout(fragmentTimer);
    fragmentTimer = setTimeout(() => writeFragment().catch(() => {}), 400);
  }

  async function writeFragment() {
    // A source too long to carry leaves the address bare (and is not read).
    const t = chosen >= 0 ? model.token(chosen) : null;
    const hash = model.size <= VekLink.CAP ? await VekLink.fragmentOf(model.doc.source(), t ? t.begin : null) : "";
    written = hash;
    try {
      history.replaceState(null, "", hash || location.pathname + location.search);
    } catch {
      location.hash = hash;
    }
  }

  async function readFragment() {
    const link = await VekLink.read(location.hash);
    if (!link) return false;
    load(link.bytes, { link: true });
    if (link.token !== null) {
      const t = model.tokenAt(link.token);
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
    setText($("encoding"), `${name}${codec.latin1 ? " — not UTF-8: shown one character a byte" : ""}`);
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
    win.select(b, b);
    edits.open = false;
  };
  window.vekPlayground.ready = true;
})().catch((e) => {
  document.getElementById("status").textContent = `the playground could not start: ${e.message}`;
  throw e;
});
