// The playground's model (playground/model.js) after random edit scripts,
// against the library asked afresh about the text they made: the same
// tokens (places, kinds, depths, spans), the same diagnostics, the same
// lines as `vek` prints; the tokens and diagnostics it gives for a stretch
// of bytes (as the page draws a line) those of the fresh lists that
// overlap it; its bounded list the gravest in order, and the line that
// counts the rest; lines and places as the page had them (a line ends at
// "\n" alone); and each change it reports, applied to the lists before the
// edit, the lists after it. Edits open and close literals and parentheses,
// add and remove zero bytes and newlines, in small sources and in a large
// program, with the list's bound small and as the page has it.
//   node model.js PACKAGE_DIR [SEED]
"use strict";
const path = require("node:path");
const { pathToFileURL } = require("node:url");
const { isDeepStrictEqual } = require("node:util");

const [packageArg, seedArg] = process.argv.slice(2);
const packageDir = path.resolve(packageArg);
const imported = (file) => import(pathToFileURL(file).href);
// The package's wrapper (core.js), its module and the page's model,
// imported first thing.
let api;
let createVekModule;
let Model;
let SHOWN;

// A small, seeded generator, so that a failing batch comes back.
const random = require(path.join(__dirname, "random.js"));

const ALPHABET = Buffer.from("((((()))))\"\"''[[]],,::   \n\n\t\r0123456789-.abxi64float");
function bytesOf(r, n) {
  const b = Buffer.alloc(n);
  for (let i = 0; i < n; i++) b[i] = r(200) === 0 ? 0 : ALPHABET[r(ALPHABET.length)];
  return b;
}

// A program of many top-level expressions, as one is typed.
function program(r, count) {
  const parts = [];
  for (let i = 0; i < count; i++) {
    parts.push(`(let v${i}:i64 ${r(1000)})\n(print "s ${i}" [${r(9)},${r(9)}] 'c' (add x ${r(99)}.5))\n`);
  }
  return Buffer.from(parts.join(""));
}

// The fresh tokens as records.
function tokenList(t) {
  const all = [];
  for (let i = 0; i < t.count; i++) {
    all.push({
      kind: t.kind[i],
      depth: t.depth[i],
      begin: t.begin[i],
      end: t.end[i],
      line: t.line[i],
      column: t.column[i],
      endLine: t.endLine[i],
      endColumn: t.endColumn[i],
    });
  }
  return all;
}

// Lines and places as the page worked them out: a line ends at each "\n".
function linesOf(source) {
  const starts = [0];
  for (let i = source.indexOf(10); i >= 0; i = source.indexOf(10, i + 1)) starts.push(i + 1);
  const place = (offset) => {
    let lo = 0;
    let hi = starts.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >>> 1;
      if (starts[mid] <= offset) lo = mid;
      else hi = mid - 1;
    }
    return { line: lo + 1, column: offset - starts[lo] + 1 };
  };
  return { starts, place };
}

// The order of the page's list: the errors, then the warnings, the
// information and the hints, each in text order; the expression left open,
// last in the library's list, goes among the warnings where it stands.
const LEFT_OPEN = "this expression is still open at the end of the text";
function gravestOf(list) {
  const out = [];
  const last = list.at(-1);
  const left = last && last.message.startsWith(LEFT_OPEN) ? last : null;
  for (const severity of ["error", "warning", "information", "hint"]) {
    let toPlace = severity === "warning" && left;
    for (const d of list) {
      if (d === left || d.severity !== severity) continue;
      if (toPlace && d.span.begin > left.span.begin) {
        out.push(left);
        toPlace = null;
      }
      out.push(d);
    }
    if (toPlace) out.push(left);
  }
  return out;
}

const overlaps = (from, to) => (x) => x.begin < to && Math.max(x.end, x.begin + 1) > from;
const key = (d) => `${d.severity} ${d.begin} ${d.end}`;

// Applied to `before`, the change gives `after`: each item it keeps lies
// wholly before the edit, as it was, or wholly after it, moved by the
// edit's growth (its span alone; a token's lines and columns are left out).
function changeWrong(name, change, before, after, edit) {
  const { first, removed, added } = change;
  if (first + removed > before.length || first + added > after.length) {
    return `${name}s: the change ${JSON.stringify(change)} is past the lists (${before.length}, ${after.length})`;
  }
  if (before.length - removed !== after.length - added) {
    return `${name}s: the change ${JSON.stringify(change)} leaves ${before.length - removed}, not ${after.length - added}`;
  }
  const delta = edit.text.length - (edit.end - edit.begin);
  const kept = (x) => (x.end <= edit.begin ? x : x.begin >= edit.end ? { ...x, begin: x.begin + delta, end: x.end + delta } : null);
  for (let i = 0; i < before.length - removed; i++) {
    const [o, n] = i < first ? [i, i] : [i + removed, i + added];
    if (!isDeepStrictEqual(kept(before[o]), after[n])) {
      return `${name} ${o} before the edit is kept as ${n} by the change ${JSON.stringify(change)}, but is not it`;
    }
  }
  return null;
}

// The seeded generator, made in main.
let r;
// 0, 1, ... n - 1, or 64 of them at random when there are more.
const some = (n) => (n <= 64 ? [...Array(n).keys()] : Array.from({ length: 64 }, () => r(n)));

// The document's lists against those of the library asked afresh.
function listsWrong(vek, model, fresh, diagnostics, source) {
  const ours = tokenList(model.tokens(0, model.tokenCount));
  if (ours.length !== fresh.length) return `${ours.length} tokens, the library has ${fresh.length}`;
  for (let i = 0; i < ours.length; i++) {
    if (!isDeepStrictEqual(ours[i], fresh[i])) {
      return `token ${i}: ${JSON.stringify(ours[i])}, the library has ${JSON.stringify(fresh[i])}`;
    }
  }
  const held = model.doc.diagnostics();
  if (!isDeepStrictEqual(held, diagnostics)) {
    const i = held.findIndex((d, q) => !isDeepStrictEqual(d, diagnostics[q]));
    return `diagnostic ${i}: ${JSON.stringify(held[i])}, the library has ${JSON.stringify(diagnostics[i])}`;
  }
  if (!Buffer.from(model.doc.lines()).equals(Buffer.from(vek.lines(source)))) return "the document's lines differ";
  return null;
}

// What the edit changed, applied to the lists before it.
function changesWrong(edit, before, fresh, diagnostics) {
  const token = (t) => ({ kind: t.kind, depth: t.depth, begin: t.begin, end: t.end });
  const diagnostic = (d) => ({ severity: d.severity, message: d.message, begin: d.span.begin, end: d.span.end });
  return (
    changeWrong("token", edit.change.tokens, before.tokens.map(token), fresh.map(token), edit) ||
    changeWrong("diagnostic", edit.change.diagnostics, before.diagnostics.map(diagnostic), diagnostics.map(diagnostic), edit)
  );
}

// Lines and places, as the page had them.
function linesWrong(model, source) {
  const { starts, place } = linesOf(source);
  if (model.lineCount !== starts.length) return `${model.lineCount} lines, not ${starts.length}`;
  for (let l = 1; l <= starts.length; l++) {
    const end = l < starts.length ? starts[l] - 1 : source.length;
    if (model.lineStart(l) !== starts[l - 1] || model.lineEnd(l) !== end) {
      return `line ${l} is [${model.lineStart(l)}, ${model.lineEnd(l)}), not [${starts[l - 1]}, ${end})`;
    }
  }
  for (const offset of some(source.length + 1)) {
    if (!isDeepStrictEqual(model.place(offset), place(offset))) {
      return `byte ${offset} at ${JSON.stringify(model.place(offset))}, not ${JSON.stringify(place(offset))}`;
    }
  }
  return null;
}

// What the page draws of lines and of a few stretches of bytes: the tokens
// and the diagnostics that overlap them; and the token at a byte.
function stretchesWrong(model, source, fresh, diagnostics) {
  const { starts } = linesOf(source);
  const spans = diagnostics.map((d) => ({ severity: d.severity, begin: d.span.begin, end: d.span.end }));
  const stretches = some(starts.length).map((l) => [starts[l], l + 1 < starts.length ? starts[l + 1] - 1 : source.length]);
  for (let k = 0; k < 8; k++) {
    const a = r(source.length + 1);
    stretches.push([a, a + r(source.length - a + 1)]);
  }
  for (const [from, to] of stretches) {
    const t = model.tokensIn(from, to);
    const want = fresh.filter((x) => x.end > from && x.begin < to);
    const got = Array.from({ length: t.count }, (_, k) => [t.begin[k], t.end[k], t.kind[k], t.depth[k]]);
    const first = want.length ? fresh.indexOf(want[0]) : null;
    if (!isDeepStrictEqual(got, want.map((x) => [x.begin, x.end, x.kind, x.depth])) || (first !== null && t.first !== first)) {
      return `the tokens of [${from}, ${to}): ${JSON.stringify(got)} from ${t.first}, not ${JSON.stringify(want)}`;
    }
    const d = model.diagnosticsIn(from, to).map(key).sort();
    const e = spans.filter(overlaps(from, to)).map(key).sort();
    if (!isDeepStrictEqual(d, e)) return `the diagnostics of [${from}, ${to}): ${d.join(", ")}, not ${e.join(", ")}`;
  }
  for (let k = 0; k < 8; k++) {
    const offset = r(source.length + 1);
    const i = fresh.findIndex((x) => x.begin <= offset && offset < x.end);
    if (model.tokenAt(offset) !== i) return `the token at ${offset} is ${model.tokenAt(offset)}, not ${i}`;
  }
  return null;
}

// The page's list: the gravest, bounded, and the line that counts the
// rest; and the counts of each severity.
function listWrong(model, diagnostics) {
  const bound = model.bound;
  const rows = gravestOf(diagnostics)
    .slice(0, bound)
    .map((d) => ({ severity: d.severity, message: d.message, begin: d.span.begin, end: d.span.end, line: d.span.line, column: d.span.column }));
  if (diagnostics.length > bound) {
    const message = `${diagnostics.length - bound} more diagnostics not shown`;
    rows.push({ severity: "information", message, begin: 0, end: 0, line: 1, column: 1 });
  }
  // A window of it first (as the page reads the rows in view), then all.
  const a = r(rows.length + 1);
  const b = a + r(rows.length - a + 3);
  if (!isDeepStrictEqual(model.shown(a, b), rows.slice(a, b))) {
    return `rows [${a}, ${b}) of the list: ${JSON.stringify(model.shown(a, b))}, not ${JSON.stringify(rows.slice(a, b))}`;
  }
  if (model.shownCount !== rows.length || !isDeepStrictEqual(model.shown(0, rows.length), rows)) {
    return `the list: ${JSON.stringify(model.shown(0, model.shownCount))}, not ${JSON.stringify(rows)}`;
  }
  const counts = {};
  for (const s of ["error", "warning", "information", "hint"]) counts[s] = diagnostics.filter((d) => d.severity === s).length;
  if (!isDeepStrictEqual(model.severityCounts(), counts)) {
    return `counts ${JSON.stringify(model.severityCounts())}, not ${JSON.stringify(counts)}`;
  }
  if (model.diagnosticCount !== diagnostics.length) return `${model.diagnosticCount} diagnostics, not ${diagnostics.length}`;
  return null;
}

// What is wrong with the model of `source`, after `edit` (null for none)
// of the source whose lists were `before` (which takes this one's).
function differences(vek, model, source, before, edit) {
  const fresh = tokenList(vek.tokens(source));
  const diagnostics = vek.diagnostics(source);
  const wrong =
    listsWrong(vek, model, fresh, diagnostics, source) ||
    (edit && changesWrong(edit, before, fresh, diagnostics)) ||
    linesWrong(model, source) ||
    stretchesWrong(model, source, fresh, diagnostics) ||
    listWrong(model, diagnostics);
  before.tokens = fresh;
  before.diagnostics = diagnostics;
  return wrong;
}

(async () => {
  api = await imported(path.join(packageDir, "core.js"));
  createVekModule = (await imported(path.join(packageDir, "vek-module.js"))).default;
  ({ Model, SHOWN } = await imported(path.join(__dirname, "../../playground/model.js")));
  const vek = await api.load(createVekModule);
  const seed = Number(seedArg || Date.now() % 1e9);
  r = random(seed);
  let passed = 0;
  let failed = 0;
  const script = (name, start, edits, size, shown) => {
    let source = Buffer.from(start);
    const model = new Model(vek, source, { shown });
    const before = {};
    try {
      let wrong = differences(vek, model, source, before, null);
      for (let e = 0; e < edits && !wrong; e++) {
        const begin = r(source.length + 1);
        const end = begin + r(Math.min(source.length - begin, size) + 1);
        const text = bytesOf(r, r(size));
        const change = model.edit(begin, end, text);
        source = Buffer.concat([source.subarray(0, begin), text, source.subarray(end)]);
        wrong = differences(vek, model, source, before, { begin, end, text, change });
        if (wrong) wrong = `edit ${e} [${begin}, ${end}) <- ${JSON.stringify(text.toString("latin1"))}: ${wrong}`;
      }
      if (!wrong) return passed++;
      // (Cut short: a list that differs can be long.)
      console.error(`${name} (seed ${seed}), ${wrong.length > 600 ? wrong.slice(0, 600) + "…" : wrong}`);
      failed++;
    } finally {
      model.free();
    }
  };
  for (let i = 0; i < 150; i++) script(`script ${i}`, bytesOf(r, r(300)), 25, 4, 1 + r(12));
  for (let i = 0; i < 10; i++) script(`program ${i}`, program(r, 200), 25, 3, SHOWN);
  // More diagnostics than the page shows.
  script("a program of many hints", Buffer.from("x\n".repeat(1200) + "(a x:int)\n(b"), 10, 3, SHOWN);
  console.log(`${passed} passed, ${failed} failed`);
  process.exitCode = failed === 0 ? 0 : 1;
})();
