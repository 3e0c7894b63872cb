// The playground's model (playground/model.js) after random edit scripts,
// against the library asked afresh about the text they made: the same
// tokens (places, kinds, depths), the same diagnostics, the same lines.
// Edits open and close literals and parentheses, add and remove zero bytes
// and newlines, in small sources and in a large program.
//   node model.js MODULE_DIR [SEED]
"use strict";
const path = require("node:path");

const [moduleArg, seedArg] = process.argv.slice(2);
const moduleDir = path.resolve(moduleArg);
const api = require(path.join(moduleDir, "vek-api.js"));
const { Model } = require(path.join(moduleDir, "model.js"));
const createVekModule = require(path.join(moduleDir, "vek-module.js"));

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

function differences(vek, model, source) {
  const t = vek.tokens(source);
  const n = model.tokenCount;
  if (t.count !== n) return `${n} tokens, the library has ${t.count}`;
  for (let i = 0; i < n; i++) {
    const m = model.token(i);
    if (m.begin !== t.begin[i] || m.end !== t.end[i] || m.kind !== t.kind[i] || m.depth !== t.depth[i]) {
      return `token ${i}: ${JSON.stringify(m)}, the library has ${JSON.stringify({
        kind: t.kind[i], begin: t.begin[i], end: t.end[i], depth: t.depth[i] })}`;
    }
    const p = model.place(m.begin);
    if (p.line !== t.line[i] || p.column !== t.column[i]) {
      return `token ${i} at ${p.line}:${p.column}, the library has ${t.line[i]}:${t.column[i]}`;
    }
  }
  const key = (d) => `${d.begin} ${d.end} ${d.severity} ${d.message}`;
  const ours = model.diagnostics.map(key);
  const theirs = vek.diagnostics(source).map((d) => key({ ...d, begin: d.span.begin, end: d.span.end }));
  ours.sort();
  theirs.sort();
  if (ours.join("\n") !== theirs.join("\n")) {
    const i = ours.findIndex((d, q) => d !== theirs[q]);
    return `diagnostic ${i}: ${ours[i]}, the library has ${theirs[i]}`;
  }
  const lines = Buffer.from(model.doc.lines());
  if (!lines.equals(Buffer.from(vek.lines(source)))) return "the document's lines differ";
  return null;
}

(async () => {
  const vek = await api.load(createVekModule);
  const seed = Number(seedArg || Date.now() % 1e9);
  const r = random(seed);
  let passed = 0;
  let failed = 0;
  const script = (name, start, edits, size) => {
    let source = Buffer.from(start);
    const model = new Model(vek, source);
    try {
      for (let e = 0; e < edits; e++) {
        const begin = r(source.length + 1);
        const end = begin + r(Math.min(source.length - begin, size) + 1);
        const text = bytesOf(r, r(size));
        model.edit(begin, end, text);
        source = Buffer.concat([source.subarray(0, begin), text, source.subarray(end)]);
        const wrong = differences(vek, model, source);
        if (wrong) {
          console.error(`${name} (seed ${seed}), edit ${e} [${begin}, ${end}) <- ${JSON.stringify(text.toString("latin1"))}: ${wrong}`);
          failed++;
          return;
        }
      }
      passed++;
    } finally {
      model.free();
    }
  };
  for (let i = 0; i < 150; i++) script(`script ${i}`, bytesOf(r, r(300)), 25, 4);
  for (let i = 0; i < 10; i++) script(`program ${i}`, program(r, 200), 25, 3);
  console.log(`${passed} passed, ${failed} failed`);
  process.exitCode = failed === 0 ? 0 : 1;
})();
