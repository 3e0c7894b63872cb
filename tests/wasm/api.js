// The wrapper at its edges. An offset, size or index that is no integer
// from 0 to 2^32 - 1 (the module's size_t) is refused, an "argument"
// VekError, before the module is called; one past the source is the
// library's to refuse. Memory that runs out at any point of any call (each
// of the wrapper's blocks given null in turn) is a "no memory" VekError, and
// leaves nothing made in the module's memory behind.
//   node api.js PACKAGE_DIR
"use strict";
const path = require("node:path");
const { pathToFileURL } = require("node:url");
const { isDeepStrictEqual } = require("node:util");

const packageDir = path.resolve(process.argv[2]);
const from = (name) => import(pathToFileURL(path.join(packageDir, name)).href);
// The package's wrapper (core.js) and its module, imported first thing.
let api;
let createVekModule;
const { watch } = require(path.join(__dirname, "ledger.js"));
const { outcome, shown, state, callsOn } = require(path.join(__dirname, "calls.js"));

let passed = 0;
let failed = 0;
const fail = (...what) => {
  failed++;
  process.stderr.write(`${what.join(" ")}\n`);
};

// Neither integers nor numbers of the module's size_t.
const NOT_SIZES = [-1, -0.5, 1.9, NaN, Infinity, -Infinity, 2 ** 32, 2 ** 32 + 3, 2 ** 53];
NOT_SIZES.push("1", null, {}, [1], 1n, true);
const NOT_SOURCES = [1, null, undefined, {}, [40, 41], new Uint16Array(2)];

function refusals(vek, ledger) {
  const source = Buffer.from("(let x:int 5) (print [1, 2] 'c')");
  const doc = vek.document(source);
  const before = state(doc);
  const c = { kind: 6, begin: 5, end: 10 }; // x:int
  // [what is given, the call given v]; `required` when undefined is refused
  // too (the others take it as their default).
  const sizes = [
    ["edit's begin", (v) => doc.edit(v, 1, "X"), "required"],
    ["edit's end", (v) => doc.edit(0, v, "X"), "required"],
    ["source's begin", (v) => doc.source(v, 1)],
    ["source's length", (v) => doc.source(0, v)],
    ["tokens' first", (v) => doc.tokens(v, 1)],
    ["tokens' count", (v) => doc.tokens(0, v)],
    ["a token's index", (v) => doc.token(v), "required"],
    ["a token after", (v) => doc.tokenAfter(v), "required"],
    ["diagnostics' first", (v) => doc.diagnostics(v, 1)],
    ["diagnostics' count", (v) => doc.diagnostics(0, v)],
    ["a diagnostic's index", (v) => doc.diagnostic(v), "required"],
    ["a diagnostic after", (v) => doc.diagnosticAfter(v), "required"],
    ["the gravest's count", (v) => doc.gravest(v), "required"],
    ["a line", (v) => doc.lineStart(v), "required"],
    ["a place's offset", (v) => doc.place(v), "required"],
    ["an expression's index", (v) => doc.expression(v), "required"],
    ["a head's index", (v) => doc.expressionHead(v, 4), "required"],
    ["a head's length", (v) => doc.expressionHead(0, v), "required"],
    ["a span's index", (v) => doc.span(v), "required"],
    ["a document token's begin", (v) => doc.classifyToken({ ...c, begin: v }), "required"],
    ["a document token's end", (v) => doc.classifyToken({ ...c, end: v }), "required"],
    ["a document token's kind", (v) => doc.classifyToken({ ...c, kind: v }), "required"],
    ["a document token", (v) => doc.classifyToken(v)],
    ["a token's begin", (v) => vek.classifyToken(source, { ...c, begin: v }), "required"],
    ["a token's end", (v) => vek.classifyToken(source, { ...c, end: v }), "required"],
    ["a token's kind", (v) => vek.classifyToken(source, { ...c, kind: v }), "required"],
    ["a token", (v) => vek.classifyToken(source, v)],
  ];
  const sources = [
    ["lines' source", (v) => vek.lines(v)],
    ["expressions' source", (v) => vek.expressions(v)],
    ["tokens' source", (v) => vek.tokens(v)],
    ["diagnostics' source", (v) => vek.diagnostics(v)],
    ["classify's token", (v) => vek.classify(v)],
    ["classifyToken's source", (v) => vek.classifyToken(v, c)],
    ["a document's source", (v) => vek.document(v)],
    ["a replacement", (v) => doc.edit(0, 0, v)],
  ];
  // by: "wrapper", refused before any call of the module; "library", by
  // an error the module made; "either" (a range the wrapper reads).
  const refused = (what, call, v, by) => {
    const calls = ledger.calls();
    const errors = ledger.made("error");
    const o = outcome(api, () => call(v));
    if (!o.error || o.error.status !== "argument") {
      fail(`${what} ${shown(v)}: ${shown(o.error || o.thrown || "no error")}, not an argument error`);
    } else if (by === "wrapper" && ledger.calls() !== calls) {
      fail(`${what} ${shown(v)}: refused after ${ledger.calls() - calls} calls of the module`);
    } else if (by === "library" && ledger.made("error") === errors) {
      fail(`${what}: refused by the wrapper (${o.error.message}), not by the library`);
    } else passed++;
  };
  for (const [what, call, required] of sizes) {
    for (const v of required ? [...NOT_SIZES, undefined] : NOT_SIZES) refused(what, call, v, "wrapper");
  }
  for (const [what, call] of sources) for (const v of NOT_SOURCES) refused(what, call, v, "wrapper");
  // A severity is named; its value is the wrapper's to know.
  for (const v of [...NOT_SIZES, undefined, 1, "errors", "Error"]) {
    refused("a severity", (x) => doc.severityCount(x), v, "wrapper");
  }

  // Within 2^32 - 1 but past the source: the library's refusal, or the
  // wrapper's for a range of bytes it reads.
  const size = source.length;
  const top = 2 ** 32 - 1;
  const past = [
    ["an edit past the end", () => doc.edit(size + 1, size + 1, "X"), "library"],
    ["an edit at 2^32 - 1", () => doc.edit(2 ** 32 - 1, 2 ** 32 - 1, "X"), "library"],
    ["an edit to 2^32 - 1", () => doc.edit(3, 2 ** 32 - 1, "X"), "library"],
    ["a reversed edit", () => doc.edit(4, 3, "X"), "library"],
    ["a token past the end", () => vek.classifyToken(source, { ...c, end: size + 1 }), "library"],
    ["a reversed token", () => vek.classifyToken(source, { ...c, begin: 11, end: 10 }), "library"],
    ["a document token past the end", () => doc.classifyToken({ ...c, end: size + 1 }), "library"],
    ["a document token at 2^32 - 1", () => doc.classifyToken({ ...c, begin: top, end: top }), "library"],
  ];
  for (const [what, call, by] of past) refused(what, call, undefined, by);

  // The largest size_t is a size like any other; an index, a count or an
  // offset past a list or the source is cut at its end.
  const zeros = { begin: 0, end: 0, line: 0, column: 0, endLine: 0, endColumn: 0 };
  const tokens = doc.tokens();
  const diagnostics = doc.diagnostics();
  const empty = (t) => Object.keys(t).every((f) => f === "count" || t[f].length === 0) && t.count === 0;
  const taken = [
    ["tokens from 2^32 - 1", () => empty(doc.tokens(top, top)), true],
    ["tokens to 2^32 - 1", () => doc.tokens(1, top), doc.tokens(1, tokens.count - 1)],
    ["token 2^32 - 1", () => doc.token(top), null],
    ["the token after 2^32 - 1", () => doc.tokenAfter(top), tokens.count],
    ["diagnostics from 2^32 - 1", () => doc.diagnostics(top, top), []],
    ["diagnostics to 2^32 - 1", () => doc.diagnostics(1, top), diagnostics.slice(1)],
    ["diagnostic 2^32 - 1", () => doc.diagnostic(top), null],
    ["the diagnostic after 2^32 - 1", () => doc.diagnosticAfter(top), diagnostics.length],
    ["the gravest 2^32 - 1", () => doc.gravest(top).length, diagnostics.length],
    ["line 2^32 - 1", () => doc.lineStart(top), size],
    ["the place of 2^32 - 1", () => doc.place(top), { line: 1, column: size + 1 }],
    ["the source to 2^32 - 1", () => doc.source(0, 2 ** 32 - 1), source],
    ["the source past the end", () => doc.source(size + 3, 2 ** 32 - 1), Buffer.alloc(0)],
    ["expression 2^32 - 1", () => doc.expression(2 ** 32 - 1), { text: new Uint8Array(0), span: zeros }],
    ["span 2^32 - 1", () => doc.span(2 ** 32 - 1), zeros],
    ["a head of 2^32 - 1 bytes", () => doc.expressionHead(0, 2 ** 32 - 1).length, 13],
    ["-0", () => doc.source(-0, 4), source.subarray(0, 4)],
  ];
  for (const [what, call, expected] of taken) {
    const o = outcome(api, call);
    const got = o.value instanceof Uint8Array ? Buffer.from(o.value) : o.value;
    if (isDeepStrictEqual(got, expected)) passed++;
    else fail(`${what}: ${shown(o)}, not ${shown(expected)}`);
  }
  if (isDeepStrictEqual(state(doc), before)) passed++;
  else fail("a refused call changed the document");
  doc.free();
}

// Each of the calls, with each of the wrapper's blocks in turn given null.
function outOfMemory(vek, ledger) {
  const source = Buffer.from("(let x:int 5) (print \"s\" [1, 2] 'c' 1.2.3 (add 1 2.5)) ) (open");
  for (const [name, call] of callsOn(vek, source)) {
    const run = () => {
      const doc = vek.document(source);
      try {
        return outcome(api, () => call(vek, doc));
      } finally {
        doc.free();
      }
    };
    const expected = run();
    for (let k = 0; ; k++) {
      const before = ledger.live();
      const doc = vek.document(source);
      ledger.failAt(k);
      const got = outcome(api, () => call(vek, doc));
      ledger.stopFailing();
      doc.free();
      const leaked = ledger.live().filter((x) => !before.includes(x));
      if (leaked.length) {
        fail(`${name}, block ${k} given null: ${leaked.join(", ")} left behind`);
        break;
      }
      if (!ledger.failed()) {
        if (isDeepStrictEqual(got, expected)) passed++;
        else fail(`${name}: ${shown(got)}, not as before`);
        break;
      }
      if (!got.error || got.error.status !== "no memory") {
        fail(`${name}, block ${k} given null: ${shown(got)}, not a "no memory" error`);
        break;
      }
    }
  }
}

// A document's scratch block that must grow, and cannot: the document
// keeps no block it has freed, and reads its source again once it can.
function scratchBlock(vek, ledger) {
  const before = ledger.live();
  const long = Buffer.from("(a) ".repeat(2000));
  const doc = vek.document(long);
  doc.source(0, 10);
  ledger.failAt(0);
  const o = outcome(api, () => doc.source());
  ledger.stopFailing();
  const again = outcome(api, () => Buffer.from(doc.source()));
  doc.free();
  const leaked = ledger.live().filter((x) => !before.includes(x));
  const refused = o.error && o.error.status === "no memory";
  if (refused && isDeepStrictEqual(again, { value: long }) && !leaked.length) passed++;
  else fail(`a scratch block that cannot grow: ${shown(o)}, then ${shown(again)}, ${leaked.join(", ")} left`);
}

// The wrapper reads the C interface by the module's own table of values
// and layouts: a module whose table lacks a name it reads by, or lays a
// value out at a width or an offset it cannot read, is refused as it is
// loaded; the values it names are the table's.
async function layouts() {
  // A wrapper of one module that hands over its table changed by `change`.
  const m = await createVekModule();
  const p = m._vek_module_layout() >>> 0;
  const table = Buffer.from(m.HEAPU8.subarray(p, m.HEAPU8.indexOf(0, p))).toString();
  const loaded = (change) => {
    const text = Buffer.from(change(table) + "\0");
    const q = m._malloc(text.length) >>> 0;
    m.HEAPU8.set(text, q);
    m._vek_module_layout = () => q;
    return api.load(async () => m);
  };
  const lacking = (name) => (t) => t.split("\n").filter((l) => !l.startsWith(`${name}=`)).join("\n");
  const set = (name, v) => (t) => t.replace(new RegExp(`^${name.replace(/[.*]/g, "\\$&")}=\\d+$`, "m"), `${name}=${v}`);
  const cases = [
    ["no vek_token.kind", lacking("vek_token.kind"), /has no vek_token\.kind/],
    ["no status argument", lacking("status argument"), /has no status argument/],
    ["no severity hint", lacking("severity hint"), /has no severity hint/],
    ["a size_t of 8 bytes", set("sizeof size_t", 8), /size_t is not 4 bytes/],
    ["a pointer of 8 bytes", set("sizeof pointer", 8), /pointer is not 4 bytes/],
    ["a span's end at byte 6", set("vek_span.end", 6), /vek_span\.end is 6/],
  ];
  for (const [what, change, expected] of cases) {
    const o = await loaded(change).then(
      () => "loaded",
      (e) => e,
    );
    if (o instanceof Error && !(o instanceof api.VekError) && expected.test(o.message)) passed++;
    else fail(`a module's table with ${what}: ${o instanceof Error ? o.message : o}, not refused`);
  }
  // Errors and warnings named the other way round, a token's kind read at
  // its depth's offset: the wrapper goes by the table.
  const source = "(let x:int 5) ) x";
  const normal = (await loaded((t) => t)).diagnostics(source).map((x) => x.severity);
  const swapped = (await loaded((t) => set("severity warning", 1)(set("severity error", 2)(t)))).diagnostics(source);
  const other = { error: "warning", warning: "error" };
  const named = swapped.map((x) => x.severity);
  if (isDeepStrictEqual(named, normal.map((x) => other[x] || x)) && normal.includes("error")) passed++;
  else fail(`a table with the severities swapped: ${named}, from ${normal}`);
  const shifted = await loaded(set("vek_token.kind", 8));
  const depths = Array.from(shifted.tokens("((a))").kind).join(" ");
  if (depths === "0 1 2 2 1") passed++;
  else fail(`a table with a token's kind at its depth: kinds ${depths}, not the depths 0 1 2 2 1`);
}

async function main() {
  api = await from("core.js");
  createVekModule = (await from("vek-module.js")).default;
  await layouts();
  let ledger;
  const vek = await api.load(async () => {
    const m = await createVekModule();
    ledger = watch(m);
    return m;
  });
  refusals(vek, ledger);
  outOfMemory(vek, ledger);
  scratchBlock(vek, ledger);

  // A wrapper made when memory runs out: nothing is kept of it.
  for (let k = 0; ; k++) {
    let l;
    const o = await api
      .load(async () => {
        const m = await createVekModule();
        l = watch(m);
        l.failAt(k);
        return m;
      })
      .then(
        () => ({ value: "made" }),
        (e) => outcome(api, () => { throw e; }),
      );
    if (!l.failed()) break;
    if (o.error && o.error.status === "no memory" && l.live().length === 0) passed++;
    else fail(`a wrapper whose block ${k} is given null: ${shown(o)}, ${l.live().join(", ") || "nothing"} kept`);
  }
  if (ledger.wrong.length) fail(`freed what was not made: ${ledger.wrong.join(", ")}`);
  console.log(`${passed} passed, ${failed} failed`);
  process.exitCode = failed === 0 ? 0 : 1;
}

main().catch((e) => {
  fail(`stopped: ${e.stack}`);
  process.exitCode = 1;
});
