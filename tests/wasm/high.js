// The wrapper where the module's addresses are past 2 GiB (and so negative
// when a 32-bit result is read as a signed one): about 2 GiB is reserved
// before the wrapper is made, so that every block after it lies above. Each
// call then gives what it gives in a module of a few megabytes (every
// token, span, text and error alike) and leaves nothing made behind. With
// the module's memory full up to its 4 GiB, and then with gaps of a few
// sizes left in it, each call gives the same or a "no memory" VekError,
// and still leaves nothing behind. Skipped (exit code 77) where the module
// cannot grow past 2 GiB.
//   node high.js PACKAGE_DIR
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
const { outcome, shown, callsOn } = require(path.join(__dirname, "calls.js"));
const random = require(path.join(__dirname, "random.js"));

const GiB = 2 ** 30;
let passed = 0;
let failed = 0;
const fail = (...what) => {
  failed++;
  process.stderr.write(`${what.join(" ")}\n`);
};

// Sources with every kind of token, diagnostic and classification error,
// and a large one: many tokens, many expressions, a document of many
// segments.
function sources() {
  const r = random(20240611);
  const ALPHABET = Buffer.from("(((())))\"\"''[[]],,::  \n\t\r0123456789-.abxi64i32u64u32charfloat");
  const noise = (n) => Buffer.from(Array.from({ length: n }, () => ALPHABET[r(ALPHABET.length)]));
  const big = [];
  for (let i = 0; i < 1500; i++) big.push(noise(40), Buffer.from(")\n("));
  return [
    "(let x:int 5) (print \"s\" [1, 2] 'c' 1.2.3 (add 1 2.5)) ) (open",
    "[[1,2]] [x:i32] a:b:c 99999999999999999999 -.5 '\n' (\u00e9t\u00e9 \"\u00fcber\")",
    "(a\0b) (c)",
    Buffer.concat(big),
  ].map((s) => Buffer.from(s));
}

// The outcomes of every call on `source`, and on one document of it (a
// call on the document has the document's failure when it cannot be made).
function outcomes(vek, calls, source) {
  const made = outcome(api, () => vek.document(source));
  const doc = made.value;
  try {
    return calls.map(([, call]) => (doc || call.length < 2 ? outcome(api, () => call(vek, doc)) : made));
  } finally {
    if (doc) doc.free();
  }
}

// What is made and not yet freed, past what was before.
const left = (ledger, before) => ledger.live().filter((x) => !before.has(x));

async function main() {
  api = await from("core.js");
  createVekModule = (await from("vek-module.js")).default;
  const low = await api.load(createVekModule);
  // About 2 GiB, in blocks of 1 GiB (a single request of 2 GiB is past
  // the signed 32-bit increment the module's allocator grows by).
  let ledger;
  let reserved = 0;
  const vek = await api.load(async () => {
    const m = await createVekModule();
    while (reserved < 2 * GiB && m._malloc(GiB)) reserved += GiB;
    ledger = watch(m);
    return m;
  });
  if (reserved < 2 * GiB) {
    const gave = `it gave ${reserved / GiB} GiB of 2`;
    console.log(`skipped: the module's memory cannot grow past 2 GiB here (${gave})`);
    process.exitCode = 77;
    return;
  }
  const m = vek.m;
  const start = new Set(ledger.live());

  // Every call, on every source, as in a small module.
  const all = sources();
  const first = [];
  for (const source of all) {
    const calls = callsOn(low, source);
    const want = outcomes(low, calls, source);
    const got = outcomes(vek, calls, source);
    if (first.length === 0) first.push(calls, want);
    let wrong = 0;
    got.forEach((o, i) => {
      if (isDeepStrictEqual(o, want[i])) return;
      if (wrong++ < 5) {
        fail(`${calls[i][0]} of a source of ${source.length} bytes: ${shown(o)}, not ${shown(want[i])}`);
      }
    });
    if (wrong === 0) passed++;
  }
  // Where it happened: above 2 GiB.
  if (ledger.lowest() >= 2 * GiB) passed++;
  else fail(`a block at ${ledger.lowest()}: the test did not reach past 2 GiB`);
  const kept = left(ledger, start);
  if (kept.length === 0) passed++;
  else fail(`left behind: ${kept.slice(0, 5).join(", ")} (${kept.length})`);

  // Memory full: filled by blocks of every size, down to one byte. The
  // document (and its scratch block) is made before.
  const [calls, want] = first;
  const doc = vek.document(all[0]);
  doc.source();
  const base = new Set(ledger.live());
  const fillers = []; // [address, size], the largest first
  const fill = () => {
    for (let size = GiB; size >= 1; size /= 2) {
      for (let p; (p = m._malloc(size) >>> 0); ) fillers.push([p, size]);
    }
    fillers.sort((a, b) => b[1] - a[1]);
  };
  fill();
  let mark = new Set(ledger.live());
  // Each call gives what it gave, or a "no memory" error, or the error it
  // gave with the library's message lost (there was no room for it); and
  // leaves nothing made but the document's scratch block.
  const round = (when) => {
    let wrong = 0;
    const refused = new Set();
    calls.forEach(([name, call], i) => {
      const scratch = `block at ${doc.scratch}`;
      const o = outcome(api, () => call(vek, doc));
      const leaked = left(ledger, mark).filter((x) => x !== scratch && x !== `block at ${doc.scratch}`);
      for (const x of leaked) mark.add(x); // reported once
      if (leaked.length && wrong++ < 5) fail(`${name}, ${when}: left behind ${leaked.join(", ")}`);
      const e = want[i].error;
      const lost = o.error && e && o.error.code === e.code && o.error.message === o.error.status;
      if ((o.error && o.error.status === "no memory") || lost) refused.add(name);
      else if (!isDeepStrictEqual(o, want[i]) && wrong++ < 5) {
        fail(`${name}, ${when}: ${shown(o)}, not ${shown(want[i])} or a "no memory" error`);
      }
    });
    if (wrong === 0) passed++;
    return refused;
  };
  // Only these need no memory: the version, and what is read of the
  // document into its scratch block (made before) or counted in it.
  const refused = round("memory full");
  const ran = calls.map(([name]) => name).filter((name) => !refused.has(name));
  const none = ["version", "document source", "document tokens", "document diagnostics", "document counts", "document lines"];
  if (isDeepStrictEqual(ran, none)) passed++;
  else fail(`memory full: ${ran.join(", ")} did not run out of memory`);
  // Gaps of many sizes: the calls get further, and run out elsewhere, in
  // the wrapper or in the library (a few bytes more each time, then twice
  // as many). The largest filler is freed and taken again but for `size`
  // bytes at its end.
  for (let size = 16; size <= 2 ** 20; size += size < 512 ? 8 : size) {
    const [largest, n] = fillers.shift();
    m._free(largest);
    fillers.unshift([m._malloc(n - size) >>> 0, n - size]);
    mark = new Set(ledger.live());
    round(`a gap of ${size} bytes`);
    fill();
  }
  // And once the memory is freed, all as before.
  for (const [p] of fillers) m._free(p);
  mark = base;
  const still = round("memory freed again");
  if (still.size) fail(`memory freed again: ${[...still].join(", ")} still ran out of memory`);
  doc.free();
  const last = left(ledger, start);
  if (last.length === 0) passed++;
  else fail(`left behind at the end: ${last.slice(0, 5).join(", ")}`);
  if (ledger.wrong.length) fail(`freed what was not made: ${ledger.wrong.join(", ")}`);
  console.log(`${passed} passed, ${failed} failed`);
  process.exitCode = failed === 0 ? 0 : 1;
}

main().catch((e) => {
  fail(`stopped: ${e.stack}`);
  process.exitCode = 1;
});
