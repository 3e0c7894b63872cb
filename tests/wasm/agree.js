// The WebAssembly module against the native library, through the
// JavaScript package's wrapper (core.js) or through the package's own calls
// (index.js): the same sources (cases by hand, then a random batch) give
// the same lines, expressions, spans, tokens, classifications, diagnostics
// and document edits (and the document's lists after each), byte for byte.
// The native side is wasm_dump (dump.c), which writes the same format
// through the C interface. Skipped (exit code 77) when the package is not
// built.
//   node agree.js PACKAGE_DIR WASM_DUMP core|package [SEED]
"use strict";
const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { pathToFileURL } = require("node:url");

const [packageArg, nativeDump, mode, seedArg] = process.argv.slice(2);
const packageDir = path.resolve(packageArg);
const from = (name) => import(pathToFileURL(path.join(packageDir, name)).href);
// The package's wrapper and its module, imported first thing.
let api;
let createVekModule;

// Writes what dump.c writes, in the same order and format, from what
// `reader` (the wrapper's or the package's, below) reads.
function dumpOf(reader, source, edits) {
  const out = [];
  const text = (s) => out.push(Buffer.from(s, "latin1"));
  const bytes = (b) => {
    text(`${b.length}\n`);
    out.push(Buffer.from(b));
    text("\n");
  };
  const span = (s) => `${s.begin} ${s.end} ${s.line} ${s.column} ${s.endLine} ${s.endColumn}`;
  const failure = (e) => {
    if (!(e instanceof api.VekError)) throw e;
    out.push(Buffer.from(`error ${e.code} ${e.offset} `), Buffer.from(e.bytes), Buffer.from("\n"));
  };
  const value = (f) => {
    let v;
    try {
      v = f();
    } catch (e) {
      return failure(e);
    }
    text("value ");
    bytes(Buffer.from(v));
  };
  const lines = (b) => {
    text("lines\n");
    out.push(Buffer.from(b));
    text("end\n");
  };
  const expressions = (list) => {
    text(`expressions ${list.length}\n`);
    for (const e of list) {
      text(`${span(e.span)} `);
      bytes(e.text);
    }
  };
  const tokens = (list, classified) => {
    text(`tokens ${list.length}\n`);
    for (const t of list) {
      text(`${t.kind} ${t.depth} ${span(t.span)}\n`);
      if (!classified || t.kind < 3) continue;
      value(() => reader.classifyToken(source, t));
      value(() => reader.classify(source.subarray(t.span.begin, t.span.end)));
    }
  };
  const diagnostics = (list) => {
    text(`diagnostics ${list.length}\n`);
    for (const d of list) {
      out.push(Buffer.from(`${d.severity} ${span(d.span)} `), Buffer.from(d.bytes));
      text("\n");
    }
  };

  lines(reader.lines(source));
  expressions(reader.expressions(source));
  tokens(reader.tokens(source), true);
  diagnostics(reader.diagnostics(source));

  if (edits) {
    const doc = reader.document(source);
    try {
      for (const e of edits) {
        let change;
        try {
          change = doc.edit(e.begin, e.end, e.text);
        } catch (err) {
          failure(err);
          continue;
        }
        text(`edit ${change.first} ${change.removed} ${change.added} size ${doc.size}\n`);
        lines(doc.lines());
        expressions(doc.expressions());
        tokens(doc.tokens(), false);
        diagnostics(doc.diagnostics());
      }
    } finally {
      doc.free();
    }
  }
  return Buffer.concat(out);
}

// What `vek` prints of expressions (their texts bytes): each, and a
// newline after it.
const linesOf = (list) => Buffer.concat(list.flatMap((e) => [e.text, Buffer.from("\n")]));
const SEVERITY = { error: 1, warning: 2, information: 3, hint: 4 };

// The wrapper (core.js), its columns of tokens read as records.
function coreReader(vek) {
  const tokenRecords = (t) =>
    Array.from({ length: t.count }, (_, k) => ({
      kind: t.kind[k],
      depth: t.depth[k],
      span: {
        begin: t.begin[k],
        end: t.end[k],
        line: t.line[k],
        column: t.column[k],
        endLine: t.endLine[k],
        endColumn: t.endColumn[k],
      },
    }));
  const numbered = (list) => list.map((d) => ({ ...d, severity: SEVERITY[d.severity] }));
  return {
    lines: (s) => vek.lines(s),
    expressions: (s) => vek.expressions(s),
    tokens: (s) => tokenRecords(vek.tokens(s)),
    classifyToken: (s, t) => vek.classifyToken(s, { kind: t.kind, begin: t.span.begin, end: t.span.end }, true),
    classify: (b) => vek.classify(b, true),
    diagnostics: (s) => numbered(vek.diagnostics(s)),
    document(s) {
      const doc = vek.document(s);
      return {
        edit: (b, e, t) => doc.edit(b, e, t),
        get size() {
          return doc.size;
        },
        lines: () => doc.lines(),
        expressions: () => Array.from({ length: doc.count }, (_, i) => doc.expression(i)),
        tokens: () => tokenRecords(doc.tokens()),
        diagnostics: () => numbered(doc.diagnostics()),
        free: () => doc.free(),
      };
    },
  };
}

// The package's calls (index.js), as a program that imports it makes them,
// on bytes (so that every text is bytes, exactly).
function packageReader(vek) {
  return {
    lines: (s) => linesOf(vek.tokenize(s)),
    expressions: (s) => vek.tokenize(s),
    tokens: (s) => vek.tokens(s),
    classifyToken: (s, t) => vek.classify(t),
    classify: (b) => vek.classify(b),
    diagnostics: (s) => vek.diagnostics(s),
    document(s) {
      const doc = new vek.Document(s);
      return {
        edit: (b, e, t) => doc.edit(b, e, t).expressions,
        get size() {
          return doc.size;
        },
        lines: () => linesOf([...doc.expressions]),
        expressions: () => [...doc.expressions],
        tokens: () => [...doc.tokens],
        diagnostics: () => [...doc.diagnostics],
        free: () => doc.free(),
      };
    },
  };
}

// A small, seeded generator, so that a failing batch comes back.
const random = require(path.join(__dirname, "random.js"));

// Bytes the language gives meaning to, weighted, and now and then any byte.
const ALPHABET = Buffer.from("(((())))\"\"''[[]],,::  \n\t\r0123456789-.abxi64i32u64u32charfloat");
function sourceOf(r, n) {
  const b = Buffer.alloc(n);
  for (let i = 0; i < n; i++) b[i] = r(16) === 0 ? r(256) : ALPHABET[r(ALPHABET.length)];
  return b;
}

function editsOf(r, size, count) {
  const edits = [];
  for (let i = 0; i < count; i++) {
    if (r(20) === 0) {
      // Past the end, or reversed: the library says no, both sides alike.
      edits.push({ begin: size + 1, end: size + 2, text: Buffer.from("x") });
      continue;
    }
    const begin = r(size + 1);
    const end = begin + r(Math.min(size - begin, 8) + 1);
    const text = sourceOf(r, r(6));
    edits.push({ begin, end, text });
    size += text.length - (end - begin);
  }
  return edits;
}

// The language's traps and the corners of its rules.
const HAND = [
  "",
  "(add 1 2)\n(print \"hi\")",
  "(let x:int 5)",
  "(print [1, 2])",
  "(print 'ab')",
  "(print \"a)b\")",
  '(print "a\\"b")',
  "(add 1 2)\n(print (add 3 4)",
  ") (a) )",
  "(a \"open",
  "'''",
  "(x '\n' '\t')",
  "[[1,2]] [[1],[2]] [x:i32] [x:i32:] a:b:c",
  "99999999999999999999 -99999999999999999999 1.2.3 - 1e5 0x10 .5 -.5",
  "(a\r\nb)\r\n",
  "(a\0b) (c)",
  "word outside",
  "(\"\" [] '' ((((((((((deep))))))))))",
  "(\u00e9t\u00e9 \"\u00fcber\" '\u00e9')",
  Buffer.from([0x28, 0xff, 0xfe, 0x22, 0x80, 0x22, 0x29]),
  "(let v:float 2.5)(let c:char 'c')(let n:u64 18446744073709551615)",
];

function compare(reader, name, source, edits, dir) {
  const file = path.join(dir, "source.vek");
  fs.writeFileSync(file, source);
  const args = [file];
  if (edits) {
    const parts = [];
    for (const e of edits) parts.push(Buffer.from(`${e.begin} ${e.end} ${e.text.length}\n`), e.text);
    fs.writeFileSync(path.join(dir, "edits"), Buffer.concat(parts));
    args.push(path.join(dir, "edits"));
  }
  const native = execFileSync(nativeDump, args, { maxBuffer: 1 << 30 });
  const wasm = dumpOf(reader, source, edits);
  if (Buffer.compare(native, wasm) === 0) return true;
  const a = native.toString("latin1").split("\n");
  const b = wasm.toString("latin1").split("\n");
  let i = 0;
  while (i < a.length && a[i] === b[i]) i++;
  complain(`${name}: the module differs from the native library at line ${i + 1} of the dump`);
  complain(`  source (base64): ${source.toString("base64")}`);
  complain(`  native: ${JSON.stringify(a[i])}\n  wasm:   ${JSON.stringify(b[i])}`);
  return false;
}

// Nothing the module does is printed: every failure is a value. This test
// writes through say and complain; anything written through the console
// came from the module.
const say = (...what) => process.stdout.write(`${what.join(" ")}\n`);
const complain = (...what) => process.stderr.write(`${what.join(" ")}\n`);
let spoke = false;
for (const stream of ["log", "warn", "error", "info", "debug"]) {
  console[stream] = (...what) => {
    spoke = true;
    complain("the module printed:", ...what);
  };
}

(async () => {
  if (!fs.existsSync(path.join(packageDir, "vek-module.js"))) {
    say(`skipped: the JavaScript package is not built (no ${packageDir}/vek-module.js)`);
    process.exitCode = 77;
    return;
  }
  api = await from("core.js");
  createVekModule = (await from("vek-module.js")).default;
  let reader;
  if (mode === "package") {
    const vek = await from("index.js");
    await vek.init();
    reader = packageReader(vek);
  } else reader = coreReader(await api.load(createVekModule));
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "vek-agree-"));
  const seed = Number(seedArg || Date.now() % 1e9);
  const r = random(seed);
  let passed = 0;
  let failed = 0;
  const run = (name, source, edits) => (compare(reader, name, source, edits, dir) ? passed++ : failed++);
  try {
    HAND.forEach((s, i) => {
      const source = Buffer.from(s);
      run(`case ${i}`, source, editsOf(r, source.length, 12));
    });
    // A large program, so that the kernels' wide paths and the document's
    // splices over many expressions are taken.
    const big = [];
    for (let i = 0; i < 4000; i++) big.push(sourceOf(r, 40), Buffer.from(")\n("));
    const large = Buffer.concat(big);
    run("a large source", large, editsOf(r, large.length, 20));
    // The shapes whose kernels differ: spaces alone, nesting, long literals.
    const strings = [];
    for (let i = 0; i < 300; i++) strings.push(`(s "${sourceOf(r, 600).toString("latin1").replace(/"/g, "")}")\n`);
    for (const [name, text] of [
      ["spaces", " ".repeat(200000)],
      ["nesting", "(".repeat(70000) + "x" + ")".repeat(70000)],
      ["long literals", strings.join("")],
    ]) {
      const source = Buffer.from(text, "latin1");
      run(name, source, editsOf(r, source.length, 8));
    }
    for (let i = 0; i < 300; i++) {
      const source = sourceOf(r, r(400));
      run(`random source ${i} (seed ${seed})`, source, editsOf(r, source.length, 6));
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
  // The wrapper frees what it asks the module for: once the heap of a new
  // instance has grown for a round of every call, many more rounds (which
  // would need many times its size if any of it were kept) do not grow it.
  // (The package's calls are the wrapper's; its documents' freeing is
  // javascript_api's.)
  if (mode === "package") {
    say(`${passed} passed, ${failed} failed`);
    process.exitCode = failed === 0 && !spoke ? 0 : 1;
    return;
  }
  const vek2 = await api.load(createVekModule);
  const round = (source) => {
    const vek = vek2;
    vek.lines(source);
    vek.expressions(source);
    const t = vek.tokens(source);
    vek.diagnostics(source);
    for (let k = 0; k < t.count; k += 97) {
      try {
        vek.classifyToken(source, { kind: t.kind[k], begin: t.begin[k], end: t.end[k] });
      } catch (e) {
        if (!(e instanceof api.VekError)) throw e;
      }
    }
    const doc = vek.document(source);
    for (let e = 0; e < 20; e++) {
      doc.edit(source.length >> 1, (source.length >> 1) + 1, "(x:int \"");
      doc.source(0, 100);
      doc.tokens(doc.tokenAfter(source.length >> 1), 2000);
      doc.diagnostics(0, 2000);
      doc.gravest(1000);
    }
    try {
      doc.edit(source.length * 2, 0, "");
    } catch (e) {
      if (!(e instanceof api.VekError)) throw e;
    }
    doc.free();
  };
  // Many tokens and many diagnostics, each a block of its own to keep.
  const medium = Buffer.concat([Buffer.from("(x:int [1, 2] 'ab' \"s\" 1.5) ".repeat(3000)), sourceOf(r, 20000)]);
  round(medium);
  round(medium);
  const heap = vek2.m.HEAPU8.length;
  for (let i = 0; i < 100; i++) round(medium);
  if (vek2.m.HEAPU8.length === heap) passed++;
  else {
    complain(`the module's heap grew from ${heap} to ${vek2.m.HEAPU8.length} bytes over calls that free all they make`);
    failed++;
  }
  say(`${passed} passed, ${failed} failed`);
  process.exitCode = failed === 0 && !spoke ? 0 : 1;
})();
