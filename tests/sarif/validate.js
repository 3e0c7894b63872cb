#!/usr/bin/env node
// vek-check's SARIF logs held to the SARIF 2.1.0 JSON schema kept beside
// this file (see NOTICE) by ajv, and each result's place to the file's bytes
// as a reader of the log reads them: lines ended at "\n", "\r\n" and "\r",
// as SARIF ends them, and columns in UTF-16 code units of the text as the
// WHATWG encoding standard's decoder (TextDecoder) reads it, bytes that are
// not UTF-8 included.
//   node validate.js [EMULATOR...] VEK_CHECK
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const url = require('url');
const { spawnSync } = require('child_process');

let Ajv2020;
let addFormats;
try {
  Ajv2020 = require('ajv/dist/2020');
  addFormats = require('ajv-formats');
} catch {
  console.log('skipped: ajv is not installed in tests/sarif (npm ci there)');
  process.exit(77);
}

const [tool, ...before] = process.argv.slice(2).reverse().map((a, i) => (i === 0 ? path.resolve(a) : a));
const command = [...before.reverse(), tool];
const ajv = new Ajv2020({ allErrors: true });
addFormats(ajv);
const valid = ajv.compile(JSON.parse(fs.readFileSync(path.join(__dirname, 'sarif-schema-2.1.0.json'))));
const decoder = new TextDecoder('utf-8', { ignoreBOM: true });
let failures = 0;
const fail = (what) => {
  failures += 1;
  console.log(`FAIL: ${what}`);
};

// Random sources of the language's pieces, characters of every length,
// bytes that are not UTF-8 and every line end: a seeded generator, so that
// a failure comes back.
let seed = 2026;
const random = (n) => {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed % n;
};
const pieces = [
  ...['(', ')', ' ', '"', 'x:int', '1x', '[1, 2]', "'a'", '\n', '\r', '\r\n', 'ab', '(p ', '"("', 'é',
    '€', '😀'].map((p) => Buffer.from(p, 'utf8')),
  ...[[0xff], [0xc3], [0xe2, 0x82], [0xf0, 0x9f], [0xed, 0xa0, 0x80], [0x80]].map((b) => Buffer.from(b)),
];
const randomSource = (n) => Buffer.concat(Array.from({ length: n }, () => pieces[random(pieces.length)]));

// Where byte `at` stands as SARIF counts: its line, and its column in UTF-16
// code units of the text before it on that line, from 1.
const placeOf = (bytes, at) => {
  let line = 1;
  let start = 0;
  for (let k = 0; k < at; ++k) {
    if (bytes[k] === 0x0a || (bytes[k] === 0x0d && bytes[k + 1] !== 0x0a)) {
      line += 1;
      start = k + 1;
    }
  }
  return { line, column: decoder.decode(bytes.subarray(start, at)).length + 1 };
};

// One run of vek-check: its log valid, its rules those of its results, each
// result placed where its bytes are, each file's URI its name.
const check = (what, args, { cwd, input = Buffer.alloc(0), status, files }) => {
  const r = spawnSync(command[0], [...command.slice(1), '--format=sarif', ...args], { cwd, input });
  if (r.error) {
    fail(`${what}: ${r.error.message}`);
    return null;
  }
  if (r.status !== status) fail(`${what}: status ${r.status}, not ${status}`);
  let log;
  try {
    log = JSON.parse(r.stdout.toString('utf8'));
  } catch (e) {
    fail(`${what}: no JSON: ${e.message}`);
    return null;
  }
  if (!valid(log)) fail(`${what}: ${ajv.errorsText(valid.errors)}`);
  const run = log.runs[0];
  if (run.columnKind !== 'utf16CodeUnits') fail(`${what}: columnKind ${run.columnKind}`);
  const rules = run.tool.driver.rules;
  for (const result of run.results) {
    const rule = rules[result.ruleIndex];
    if (!rule || rule.id !== result.ruleId) fail(`${what}: ${result.ruleId} is not rule ${result.ruleIndex}`);
    const where = result.locations[0].physicalLocation;
    const a = where.artifactLocation;
    let bytes;
    if (a.uri === undefined) {
      bytes = input;  // standard input
    } else {
      const name = a.uri.startsWith('file:') ? url.fileURLToPath(a.uri) : decodeURIComponent(a.uri);
      bytes = files[name];
      if (!bytes) fail(`${what}: ${a.uri} names no file of the run`);
    }
    if (!bytes) continue;
    const g = where.region;
    const begin = placeOf(bytes, g.byteOffset);
    const end = placeOf(bytes, g.byteOffset + g.byteLength);
    const want = { startLine: begin.line, startColumn: begin.column, endLine: end.line, endColumn: end.column };
    // A region whose last byte ends a line ends on that line, one past it.
    const last = g.byteOffset + g.byteLength - 1;
    if (end.column === 1) {
      const p = placeOf(bytes, last);
      Object.assign(want, { endLine: p.line, endColumn: p.column + 1 });
    }
    for (const key of Object.keys(want)) {
      if (g[key] !== want[key]) {
        fail(`${what}: ${a.uri || 'standard input'} at byte ${g.byteOffset}: ${key} ${g[key]}, not ${want[key]}`);
        break;
      }
    }
  }
  return log;
};

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vek-sarif-'));
try {
  const files = {};
  const put = (name, bytes) => {
    fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
    fs.writeFileSync(path.join(dir, name), bytes);
    files[name] = bytes;
    files[path.join(dir, name)] = bytes;
  };
  // Every code, and names that a URI must escape.
  put('every.vek', Buffer.from('(x:int 1x "(")\n) zz (open'));
  put('a b%#?.vek', Buffer.from('(é 😀:int)'));
  put('dir/ü.vek', Buffer.from('(a\rx:int)\r\n(b'));
  put('good.vek', Buffer.from('(add 1 2)\n'));
  const names = [];
  for (let i = 0; i < 40; ++i) {
    put(`random-${i}.vek`, randomSource(30 + random(300)));
    names.push(`random-${i}.vek`);
  }
  const all = check('every file', ['every.vek', 'a b%#?.vek', 'dir/ü.vek', path.join(dir, 'good.vek'), ...names],
    { cwd: dir, status: 1, files });
  if (all) {
    const codes = new Set(all.runs[0].results.map((r) => r.ruleId));
    for (const rule of all.runs[0].tool.driver.rules) {
      if (!codes.has(rule.id)) fail(`no result of rule ${rule.id}`);
    }
  }
  check('standard input', ['-'], { cwd: dir, input: files['dir/ü.vek'], status: 1, files });
  check('an absolute name', [path.join(dir, 'every.vek')], { cwd: dir, status: 1, files });
  check('no results', ['good.vek'], { cwd: dir, status: 0, files });
  check('errors alone', ['-e', 'every.vek'], { cwd: dir, status: 1, files });
  const missing = check('a file that cannot be read', ['good.vek', 'missing.vek'], { cwd: dir, status: 1, files });
  if (missing && missing.runs[0].invocations[0].toolExecutionNotifications.length !== 1) {
    fail('the file that cannot be read is not told of');
  }
} finally {
  fs.rmSync(dir, { recursive: true, force: true });
}
if (failures > 0) process.exit(1);
console.log('6 runs of vek-check: every SARIF log valid, every region where its bytes are');
