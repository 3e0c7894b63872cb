// The WebAssembly module, through our wrapper, against the native library:
// the same sources (cases by hand, then a random batch) give the same
// lines, expressions, spans, tokens, classifications, diagnostics and
// document edits, byte for byte. The native side is wasm_dump (dump.c),
// which writes the same format through the C interface.
//   node agree.js MODULE_DIR WASM_DUMP [SEED]
"use strict";
const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");

const [moduleArg, nativeDump, seedArg] = process.argv.slice(2);
const moduleDir = path.resolve(moduleArg);
const api = require(path.join(moduleDir, "vek-api.js"));
const createVekModule = require(path.join(moduleDir, "vek-module.js"));

// Writes what dump.c writes, in the same order and format.
function dumpOf(vek, source, edits) {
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

  lines(vek.lines(source));
  expressions(vek.expressions(source));
  const t = vek.tokens(source);
  text(`tokens ${t.count}\n`);
  for (let k = 0; k < t.count; k++) {
    const s = {
      begin: t.begin[k],
      end: t.end[k],
      line: t.line[k],
      column: t.column[k],
      endLine: t.endLine[k],
      endColumn: t.endColumn[k],
    };
    text(`${t.kind[k]} ${t.depth[k]} ${span(s)}\n`);
    if (t.kind[k] < 3) continue;
    value(() => vek.classifyToken(source, { kind: t.kind[k], begin: s.begin, end: s.end }, true));
    value(() => vek.classify(source.subarray(s.begin, s.end), true));
  }
  const found = vek.diagnostics(source);
  text(`diagnostics ${found.length}\n`);
  const severity = { error: 1, warning: 2, information: 3, hint: 4 };
  for (const d of found) {
    out.push(Buffer.from(`${severity[d.severity]} ${span(d.span)} `), Buffer.from(d.bytes));
    text("\n");
  }

  if (edits) {
    const doc = vek.document(source);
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
        const list = [];
        for (let i = 0; i < doc.count; i++) list.push(doc.expression(i));
        expressions(list);
      }
    } finally {
      doc.free();
    }
  }
  return Buffer.concat(out);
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

function compare(vek, name, source, edits, dir) {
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
  const wasm = dumpOf(vek, source, edits);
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
  const vek = await api.load(createVekModule);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "vek-agree-"));
  const seed = Number(seedArg || Date.now() % 1e9);
  const r = random(seed);
  let passed = 0;
  let failed = 0;
  const run = (name, source, edits) => (compare(vek, name, source, edits, dir) ? passed++ : failed++);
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
