// Every public call of the wrapper on one source, for the tests that hold
// them all to one rule: each is [name, (vek, doc) => result], doc a
// document of the same source that the call may edit (an edit that gives
// the same text back). outcome() runs one and gives its result, or the
// VekError it threw, as data that compares with isDeepStrictEqual.
"use strict";

function outcome(api, f) {
  try {
    return { value: f() };
  } catch (e) {
    if (!(e instanceof api.VekError)) return { thrown: `${e.name}: ${e.message}` };
    const { status, code, message, offset, bytes } = e;
    return { error: { status, code, message, offset, bytes } };
  }
}

// An outcome (or any value) shown short, its bytes as text.
const shown = (o) => {
  if (typeof o === "bigint") return `${o}n`;
  if (o === undefined || typeof o === "number") return String(o);
  const bytes = (k, v) => (ArrayBuffer.isView(v) ? Buffer.from(v).toString("latin1") : v);
  return String(JSON.stringify(o, bytes)).slice(0, 300);
};

// The document as the page reads it: every expression, span and head, its
// tokens, its diagnostics and its lines.
function state(doc) {
  const all = [];
  for (let i = 0; i < doc.count; i++) all.push([doc.expression(i), doc.span(i), doc.expressionHead(i, 3)]);
  const lines = [];
  for (let l = 1; l <= doc.lineCount; l++) lines.push(doc.lineStart(l));
  return {
    size: doc.size,
    count: doc.count,
    all,
    lines: doc.lines(),
    source: doc.source(),
    tokens: doc.tokens(),
    diagnostics: doc.diagnostics(),
    lineStarts: lines,
  };
}

// `source` a Buffer; `low` a wrapper the candidate tokens are found with.
function callsOn(low, source) {
  const t = low.tokens(source);
  const candidates = [];
  for (let k = 0; k < t.count; k++) {
    if (t.kind[k] >= 3) candidates.push({ kind: t.kind[k], begin: t.begin[k], end: t.end[k] });
  }
  const size = source.length;
  const half = size >> 1;
  // A replacement of a byte by itself: the same text after every edit.
  const same = source.subarray(half, half + 1);
  const calls = [
    ["version", (vek) => vek.version()],
    ["lines", (vek) => vek.lines(source)],
    ["expressions", (vek) => vek.expressions(source)],
    ["tokens", (vek) => vek.tokens(source)],
    ["diagnostics", (vek) => vek.diagnostics(source)],
    ["a document", (vek) => {
      const doc = vek.document(source);
      try {
        return state(doc);
      } finally {
        doc.free();
      }
    }],
    ["document edit", (vek, doc) => [doc.edit(half, half + same.length, same), doc.size]],
    ["document edit past the end", (vek, doc) => doc.edit(size + 1, size + 1, "x")],
    ["document state", (vek, doc) => state(doc)],
    ["document source", (vek, doc) => [doc.source(), doc.source(half, 7), doc.source(size + 3, 2)]],
    ["document tokens", (vek, doc) => {
      const n = doc.tokenCount;
      return [doc.tokens(), doc.tokens(n >> 1, 3, true), doc.token(n >> 1), doc.token(n), doc.tokenAfter(half)];
    }],
    ["document diagnostics", (vek, doc) => {
      const n = doc.diagnosticCount;
      return [doc.diagnostics(), doc.diagnostics(n >> 1, 2), doc.diagnostic(n - 1), doc.diagnosticAfter(half)];
    }],
    ["document gravest", (vek, doc) => [doc.gravest(3), doc.gravest(2 ** 32 - 1)]],
    ["document counts", (vek, doc) => ["error", "warning", "information", "hint"].map((s) => doc.severityCount(s))],
    ["document lines", (vek, doc) => [doc.lineCount, doc.lineStart(2), doc.place(half), doc.place(size + 9)]],
    ["document change", (vek, doc) => [doc.edit(half, half + same.length, same), doc.lastChange()]],
  ];
  // Every candidate: its value or its error, placed in the source.
  candidates.forEach((c, k) => {
    const text = source.subarray(c.begin, c.end);
    calls.push([`candidate ${k}`, (vek) => vek.classifyToken(source, c, true)]);
    calls.push([`candidate ${k} alone`, (vek) => vek.classify(text, true)]);
    calls.push([`candidate ${k} of the document`, (vek, doc) => doc.classifyToken(c)]);
  });
  return calls;
}

module.exports = { outcome, shown, state, callsOn };
