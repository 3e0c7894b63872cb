// What the JavaScript package's calls cost over the module's own C calls
// doing the same: each call of the package (index.js) against a plain
// rendering of it straight over the module's exports (malloc, the vek_*
// calls, the records read from its memory by the module's layout table,
// the same JavaScript values made of them, everything freed), on a program
// of about 1 MB; in interleaved rounds (the two take turns, the first of
// each round alternating), and the medians of each.
//   node bench/javascript.mjs [--size BYTES] [--rounds N] [--wasm build/wasm]
import { join, resolve, dirname } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { isDeepStrictEqual } from "node:util";

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(`--${name}`);
  return i >= 0 ? args[i + 1] : fallback;
};
const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const size = Number(option("size", 1e6));
const rounds = Number(option("rounds", 21));
const packageDir = join(resolve(option("wasm", join(root, "build/wasm"))), "javascript");
const from = (name) => import(pathToFileURL(join(packageDir, name)).href);

const vek = await from("index.js");
const { constantsOf } = await from("layout.js");
const createVekModule = (await from("vek-module.js")).default;
await vek.init();
// The plain side's own instance of the module, and its table.
const m = await createVekModule();
const K = constantsOf(m);

// A program as the language is written, the same on every run.
function program(bytes) {
  let x = 7;
  const r = (n) => {
    x = (x * 1103515245 + 12345) >>> 0;
    return (x >>> 8) % n;
  };
  const names = ["add", "mul", "print", "let", "if", "map"];
  const parts = [];
  for (let n = 0, i = 0; n < bytes; i++) {
    const e =
      `(let v${i}:i64 ${r(100000)})\n(${names[r(6)]} v${i} [${r(99)},${r(99)}] 'c' "text ${r(1000)}" ` +
      `(${names[r(6)]} ${r(1000)}.${r(100)} x:float) ${r(9) === 0 ? "x:int" : "y"})\n`;
    parts.push(e);
    n += e.length;
  }
  return Buffer.from(parts.join(""));
}
const source = program(size);
const string = source.toString();

// --- The plain renderings, over the module's exports alone -------------------------

const decoder = new TextDecoder();
const encoder = new TextEncoder();
const text = (bytes) => {
  if (bytes.length > 256) return decoder.decode(bytes);
  for (let i = 0; i < bytes.length; i++) if (bytes[i] >= 0x80) return decoder.decode(bytes);
  return String.fromCharCode.apply(null, bytes);
};
const out = m._malloc(64) >>> 0;
const record = m._malloc(64) >>> 0;
const S = K.span;
const spanAt = (u, q) => ({
  begin: u[q + S.begin],
  end: u[q + S.end],
  line: u[q + S.line],
  column: u[q + S.column],
  endLine: u[q + S.endLine],
  endColumn: u[q + S.endColumn],
});
const put = (bytes) => {
  const p = m._malloc(bytes.length || 1) >>> 0;
  m.HEAPU8.set(bytes, p);
  return p;
};
const ok = (status) => {
  if (status !== 0) throw new Error(`status ${status}`);
};

const plain = {
  // A string is taken as UTF-8, and its texts given back decoded.
  tokenize(source) {
    const decoded = typeof source === "string";
    const bytes = decoded ? encoder.encode(source) : source;
    const p = put(bytes);
    ok(m._vek_tokenize(p, bytes.length, out, out + 4));
    const list = m.HEAPU32[out >>> 2];
    const n = m._vek_expressions_count(list) >>> 0;
    const all = new Array(n);
    for (let i = 0; i < n; i++) {
      const t = m._vek_expression_text(list, i, out + 8) >>> 0;
      const n = m.HEAPU32[(out + 8) >>> 2];
      const b = decoded ? text(m.HEAPU8.subarray(t, t + n)) : m.HEAPU8.slice(t, t + n);
      m._vek_expression_span(record, list, i);
      all[i] = { text: b, span: spanAt(m.HEAPU32, record >>> 2) };
    }
    m._vek_expressions_free(list);
    m._free(p);
    return all;
  },
  tokens(source) {
    const decoded = typeof source === "string";
    const bytes = decoded ? encoder.encode(source) : source;
    const p = put(bytes);
    ok(m._vek_tokens_new(p, bytes.length, out, out + 4));
    const list = m.HEAPU32[out >>> 2];
    const n = m._vek_tokens_count(list) >>> 0;
    const all = new Array(n);
    const u = m.HEAPU32;
    const i32 = m.HEAP32;
    const { words, kind, depth, span } = K.token;
    for (let i = 0, q = n ? (m._vek_tokens_at(list, 0) >>> 0) >>> 2 : 0; i < n; i++, q += words) {
      const s = spanAt(u, q + span);
      const piece = bytes.subarray(s.begin, s.end);
      all[i] = { kind: u[q + kind], depth: i32[q + depth + 1] * 4294967296 + u[q + depth], span: s, text: decoded ? text(piece) : piece };
    }
    m._vek_tokens_free(list);
    m._free(p);
    return all;
  },
  diagnostics(bytes) {
    const p = put(bytes);
    ok(m._vek_diagnostics_new(p, bytes.length, out, out + 4));
    const list = m.HEAPU32[out >>> 2];
    const n = m._vek_diagnostics_count(list) >>> 0;
    const all = new Array(n);
    const { words, severity, span, message } = K.diagnostic;
    const u8 = m.HEAPU8;
    for (let i = 0, q = n ? (m._vek_diagnostics_at(list, 0) >>> 0) >>> 2 : 0; i < n; i++, q += words) {
      const u = m.HEAPU32;
      const at = u[q + message];
      const b = u8.slice(at, u8.indexOf(0, at));
      all[i] = { severity: u[q + severity], span: spanAt(u, q + span), message: text(b), bytes: b };
    }
    m._vek_diagnostics_free(list);
    m._free(p);
    return all;
  },
  classify(token) {
    const bytes = encoder.encode(token);
    const p = put(bytes);
    const status = m._vek_classify(p, bytes.length, out, out + 4);
    m._free(p);
    if (status !== 0) {
      // A failure told as the package tells it: a VekError, thrown.
      const e = m.HEAPU32[(out + 4) >>> 2];
      const at = m._vek_error_message(e) >>> 0;
      const b = m.HEAPU8.slice(at, m.HEAPU8.indexOf(0, at));
      const offset = m._vek_error_offset(e) >>> 0;
      m._vek_error_free(e);
      throw new vek.VekError(status, decoder.decode(b), offset, b);
    }
    const v = m.HEAPU32[out >>> 2];
    const n = m._vek_value_text(v, 0, 0) >>> 0;
    const block = m._malloc(n + 1) >>> 0;
    m._vek_value_text(v, block, n + 1);
    const line = decoder.decode(m.HEAPU8.slice(block, block + n));
    m._free(block);
    m._vek_value_free(v);
    return line;
  },
};

// A document of each side, and an edit that changes a letter in a word in
// its middle and reads every item the edit says changed.
const middle = source.indexOf(Buffer.from(" v"), source.length >> 1) + 2;
const letters = [Buffer.from("w"), Buffer.from("v")];
function plainDocument() {
  const p = put(source);
  ok(m._vek_document_new(p, source.length, out, out + 4));
  m._free(p);
  const d = m.HEAPU32[out >>> 2];
  const block = m._malloc(1 << 16) >>> 0;
  let turn = 0;
  return {
    edit() {
      m.HEAPU8.set(letters[turn++ & 1], block);
      ok(m._vek_document_edit(d, middle, middle + 1, block, 1, out, out + 4, out + 8, out + 12));
      m._vek_document_last_change(record, d);
      const u = m.HEAPU32;
      const c = K.documentChange;
      const q = record >>> 2;
      const changed = (at) => ({ first: u[at + K.change.first], added: u[at + K.change.added] });
      const e = changed(q + c.expressions);
      const t = changed(q + c.tokens);
      const g = changed(q + c.diagnostics);
      const got = [];
      const list = m._vek_document_expressions(d) >>> 0;
      for (let i = e.first; i < e.first + e.added; i++) {
        const at = m._vek_expression_text(list, i, out + 8) >>> 0;
        const b = m.HEAPU8.slice(at, at + m.HEAPU32[(out + 8) >>> 2]);
        m._vek_expression_span(record, list, i);
        got.push({ text: b, span: spanAt(m.HEAPU32, record >>> 2) });
      }
      const tokens = m._vek_document_tokens(d) >>> 0;
      const T = K.token;
      for (let i = t.first; i < t.first + t.added; i++) {
        const r = (m._vek_tokens_at(tokens, i) >>> 0) >>> 2;
        const uu = m.HEAPU32;
        const s = spanAt(uu, r + T.span);
        // Its bytes copied out of the source (this program's tokens are
        // shorter than the block).
        m._vek_document_copy_source(d, s.begin, s.end - s.begin, block);
        const bytes = m.HEAPU8.slice(block, block + s.end - s.begin);
        got.push({ kind: uu[r + T.kind], depth: m.HEAP32[r + T.depth + 1] * 4294967296 + uu[r + T.depth], span: s, text: bytes });
      }
      const diagnostics = m._vek_document_diagnostics(d) >>> 0;
      const D = K.diagnostic;
      for (let i = g.first; i < g.first + g.added; i++) {
        const r = (m._vek_diagnostics_at(diagnostics, i) >>> 0) >>> 2;
        const uu = m.HEAPU32;
        const at = uu[r + D.message];
        const b = m.HEAPU8.slice(at, m.HEAPU8.indexOf(0, at));
        got.push({ severity: uu[r + D.severity], span: spanAt(uu, r + D.span), message: text(b) });
      }
      return got;
    },
    free: () => m._vek_document_free(d),
  };
}

// The same through the package: the edit, and every field of every item
// it says changed.
function packageDocument() {
  const doc = new vek.Document(source);
  let turn = 0;
  return {
    edit() {
      const change = doc.edit(middle, middle + 1, letters[turn++ & 1]);
      const got = [];
      const { expressions, tokens, diagnostics } = change;
      const e = doc.expressions;
      for (let i = expressions.first; i < expressions.first + expressions.added; i++) {
        const x = e.at(i);
        got.push({ text: x.text, span: x.span });
      }
      const t = doc.tokens;
      for (let i = tokens.first; i < tokens.first + tokens.added; i++) {
        const x = t.at(i);
        got.push({ kind: x.kind, depth: x.depth, span: x.span, text: x.text });
      }
      const g = doc.diagnostics;
      for (let i = diagnostics.first; i < diagnostics.first + diagnostics.added; i++) {
        const x = g.at(i);
        got.push({ severity: x.severity, span: x.span, message: x.message });
      }
      return got;
    },
    free: () => doc.free(),
  };
}

// --- The rounds ----------------------------------------------------------------------

// The candidate tokens' texts (classify's argument, as vek-classify takes
// it): those that classify, and those that fail.
const classifies = (t) => {
  try {
    vek.classify(t);
    return true;
  } catch {
    return false;
  }
};
const texts = vek
  .tokens(string)
  .filter((t) => t.kind >= vek.TokenKind.string)
  .map((t) => t.text);
const literals = texts.filter(classifies).slice(0, 20000);
const failures = texts.filter((t) => !classifies(t)).slice(0, 2000);
const each = (classify, list) => () =>
  list.map((t) => {
    try {
      return classify(t);
    } catch (e) {
      return { message: e.message, offset: e.offset };
    }
  });
const EDITS = 2000;
const docs = { plain: plainDocument(), package: packageDocument() };
const CALLS = [
  ["tokenize", () => vek.tokenize(source), () => plain.tokenize(source)],
  ["tokenize a string", () => vek.tokenize(string), () => plain.tokenize(string)],
  ["tokens", () => vek.tokens(source), () => plain.tokens(source)],
  ["tokens of a string", () => vek.tokens(string), () => plain.tokens(string)],
  ["diagnostics", () => vek.diagnostics(source), () => plain.diagnostics(source)],
  [`classify x${literals.length}`, each(vek.classify, literals), each(plain.classify, literals)],
  [`classify failing x${failures.length}`, each(vek.classify, failures), each(plain.classify, failures)],
  [
    `document edit x${EDITS}`,
    () => {
      for (let i = 0; i < EDITS; i++) docs.package.edit();
    },
    () => {
      for (let i = 0; i < EDITS; i++) docs.plain.edit();
    },
  ],
];

// Both sides give the same values: each item's fields, in one order.
const FIELDS = ["kind", "depth", "severity", "span", "message", "offset"];
const listed = (b) => (b ? Array.from(b) : null);
const fields = (x) =>
  typeof x === "string" ? x : [...FIELDS.map((f) => x[f]), typeof x.text === "string" ? x.text : listed(x.text), listed(x.bytes)];
const same = (a, b) => isDeepStrictEqual(a.map(fields), b.map(fields));
const agree = [
  ["tokenize", vek.tokenize(source), plain.tokenize(source)],
  ["tokens", vek.tokens(source), plain.tokens(source)],
  ["diagnostics", vek.diagnostics(source), plain.diagnostics(source)],
  ["tokenize a string", vek.tokenize(string), plain.tokenize(string)],
  ["tokens of a string", vek.tokens(string), plain.tokens(string)],
  ["classify", CALLS[5][1](), CALLS[5][2]()],
  ["classify failing", CALLS[6][1](), CALLS[6][2]()],
  ["a document's edit", docs.package.edit(), docs.plain.edit()],
];
for (const [name, a, b] of agree) if (!same(a, b)) throw new Error(`${name}: the package and the plain calls differ`);

const median = (a) => [...a].sort((x, y) => x - y)[a.length >> 1];
const time = (f) => {
  const t0 = performance.now();
  f();
  return performance.now() - t0;
};
console.log(`the package's calls against the module's own, a ${(source.length / 1e6).toFixed(2)} MB program,`);
console.log(`medians of ${rounds} interleaved rounds (ms)`);
console.log("call                     package      plain   package/plain");
let worst = 0;
for (const [name, ours, theirs] of CALLS) {
  const a = [];
  const b = [];
  for (let r = -2; r < rounds; r++) {
    // The first two rounds warm both up and are not counted.
    const [x, y] = r & 1 ? [time(theirs), time(ours)].reverse() : [time(ours), time(theirs)];
    if (r >= 0) {
      a.push(x);
      b.push(y);
    }
  }
  const ratio = median(a) / median(b);
  worst = Math.max(worst, ratio);
  console.log(`${name.padEnd(22)} ${median(a).toFixed(2).padStart(9)} ${median(b).toFixed(2).padStart(10)} ${ratio.toFixed(3).padStart(12)}x`);
}
docs.package.free();
docs.plain.free();
console.log(`the package's calls take at most ${worst.toFixed(3)} times the module's own`);
