// The front end's C interface, compiled to WebAssembly, as JavaScript: bytes
// copied into the module's memory and results copied out, every handle the
// C side hands over freed before a call returns (a Document,
// core-document.js, holds its own until free()), and a failure a VekError
// carrying the library's message and the byte offset it names. Sources are
// Uint8Arrays (exactly the bytes `vek` reads) or strings (taken as UTF-8).
// Values and layouts come from the module (layout.js). The one wrapper of
// the module: the package's calls (index.js) and the playground are made
// on it.
import { constantsOf } from "./layout.js";
import { Document } from "./core-document.js";
import { VekError, setConstants, noMemory, refused, bytesOf, sizeOf, kindOf, text, SIZE_MAX } from "./common.js";

const decoder = new TextDecoder();
const NOTHING = new Uint8Array(0);

// A diagnostic as the playground reads it, its severity named; and as the
// package gives it, its severity the value.
const named = (k, severity, span, bytes) => ({ severity: k.severities[severity], span, message: text(bytes), bytes });
export const diagnosticItem = (k, severity, span, bytes) => ({ severity, span, message: text(bytes), bytes });

// Every address the module gives is taken unsigned (>>> 0, >>> 2): its
// memory may grow past 2 GiB, where a 32-bit result read as a signed one
// is negative.
export class Vek {
  constructor(m, k) {
    this.m = m;
    this.k = k;
    // The token kinds and the severities: names by value, values by name.
    this.tokenKinds = k.tokenKinds;
    this.tokenKind = k.tokenKind;
    this.severities = k.severities;
    this.severity = k.severity;
    // Out-arguments of every call: pointers and counts, 4 bytes each;
    // then a record a call returns or is given. One block, kept for the
    // module's life.
    this.out = this.alloc(64 + k.record);
    this.recordAt = this.out + 64;
  }

  get u8() {
    return this.m.HEAPU8;
  }
  get u32() {
    return this.m.HEAPU32;
  }
  get i32() {
    return this.m.HEAP32;
  }

  // A new block of n bytes of the module's memory; the caller frees it.
  // (One past the module's size_t would be cut to a small block.)
  alloc(n) {
    const p = n <= SIZE_MAX ? this.m._malloc(n) >>> 0 : 0;
    if (!p) throw noMemory();
    return p;
  }

  // Copies a source's bytes into a new block of the module's memory; the
  // caller frees it.
  put(source) {
    const bytes = bytesOf(source);
    const p = this.alloc(bytes.length || 1);
    try {
      this.u8.set(bytes, p);
    } catch (e) {
      this.m._free(p);
      throw e;
    }
    return p;
  }

  // Runs fn(pointer, length) on a copy of `source` in the module's memory.
  withSource(source, fn) {
    const bytes = bytesOf(source);
    const p = this.put(bytes);
    try {
      return fn(p, bytes.length);
    } finally {
      this.m._free(p);
    }
  }

  // Throws the error of a failed call (its vek_error freed), if it failed.
  check(status, errSlot) {
    if (status === this.k.status.ok) return;
    const e = this.u32[errSlot >>> 2];
    if (!e) throw new VekError(status, this.k.statusNames[status] || "failed", 0);
    const bytes = this.cString(this.m._vek_error_message(e) >>> 0);
    const offset = this.m._vek_error_offset(e) >>> 0;
    this.m._vek_error_free(e);
    throw new VekError(status, text(bytes), offset, bytes);
  }

  // A NUL-terminated string's bytes, copied.
  cString(p) {
    const u8 = this.u8;
    const end = u8.indexOf(0, p);
    return u8.slice(p, end < 0 ? p : end);
  }
  string(p) {
    return text(this.cString(p));
  }

  readSpan(p) {
    return this.spanAtWord(this.u32, p >>> 2);
  }
  // The span whose record starts at word q of u.
  spanAtWord(u, q) {
    const s = this.k.span;
    return {
      begin: u[q + s.begin],
      end: u[q + s.end],
      line: u[q + s.line],
      column: u[q + s.column],
      endLine: u[q + s.endLine],
      endColumn: u[q + s.endColumn],
    };
  }

  version() {
    return this.string(this.m._vek_version() >>> 0);
  }

  // What `vek` prints for the source: its expressions, a newline after each.
  lines(source) {
    return this.withSource(source, (p, n) => {
      const list = this.tokenizeAt(p, n);
      try {
        return this.copyLines(list);
      } finally {
        this.m._vek_expressions_free(list);
      }
    });
  }

  // The expressions, each {text, span}: text its bytes, or decoded as
  // UTF-8 when `decoded`.
  expressions(source, decoded = false) {
    return this.withSource(source, (p, n) => {
      const list = this.tokenizeAt(p, n);
      try {
        const count = this.m._vek_expressions_count(list) >>> 0;
        const all = new Array(count);
        for (let i = 0; i < count; i++) all[i] = this.expressionOf(list, i, decoded);
        return all;
      } finally {
        this.m._vek_expressions_free(list);
      }
    });
  }

  tokenizeAt(p, n) {
    const out = this.out;
    this.u32[out >>> 2] = 0;
    this.check(this.m._vek_tokenize(p, n, out, out + 4), out + 4);
    return this.u32[out >>> 2];
  }

  expressionOf(list, i, decoded = false) {
    const lenAt = this.out + 8;
    const p = this.m._vek_expression_text(list, i, lenAt) >>> 0;
    const len = this.u32[lenAt >>> 2];
    const bytes = decoded ? text(this.u8.subarray(p, p + len)) : this.u8.slice(p, p + len);
    this.m._vek_expression_span(this.recordAt, list, i);
    return { text: bytes, span: this.readSpan(this.recordAt) };
  }

  copyLines(list) {
    const room = 1 << 16;
    const block = this.alloc(room);
    const positionAt = this.out + 12;
    const parts = [];
    let total = 0;
    try {
      this.u32[positionAt >>> 2] = 0;
      for (;;) {
        const n = this.m._vek_expressions_copy_lines(list, positionAt, block, room) >>> 0;
        if (n === 0) break;
        parts.push(this.u8.slice(block, block + n));
        total += n;
      }
    } finally {
      this.m._free(block);
    }
    const all = new Uint8Array(total);
    let at = 0;
    for (const part of parts) {
      all.set(part, at);
      at += part.length;
    }
    return all;
  }

  // The tokens as columns: kind (a value of tokenKinds), depth, and each
  // span field, one typed array each, `count` long.
  tokens(source) {
    return this.withSource(source, (p, n) => this.tokensAt(p, n));
  }

  // The tokens, each {kind, depth, span, text}: text a view of the
  // source's bytes, or decoded as UTF-8 when `decoded`.
  tokenItems(source, decoded = false) {
    const bytes = bytesOf(source);
    return this.withSource(bytes, (p, n) =>
      this.tokenListAt(p, n, (q, count) => this.readTokenItems(q, count, bytes, decoded, new Array(count))),
    );
  }

  // `lean`: kind, depth, begin and end alone (spans' lines and columns
  // are not read).
  tokensAt(p, n, lean = false) {
    return this.tokenListAt(p, n, (q, count) => {
      const t = this.tokenColumns(count, lean);
      if (count > 0) this.readTokens(q, count, t, 0);
      return t;
    });
  }

  // read(q, count) on the tokens of bytes [p, p + n) of the module's
  // memory, the first record at word q.
  tokenListAt(p, n, read) {
    sizeOf(p, "an address");
    sizeOf(n, "a length");
    const out = this.out;
    this.check(this.m._vek_tokens_new(p, n, out, out + 4), out + 4);
    const list = this.u32[out >>> 2];
    try {
      const count = this.m._vek_tokens_count(list) >>> 0;
      // The records stand one after the other in the list's vector.
      return read(count > 0 ? (this.m._vek_tokens_at(list, 0) >>> 0) >>> 2 : 0, count);
    } finally {
      this.m._vek_tokens_free(list);
    }
  }

  tokenColumns(count, lean = false) {
    const t = {
      count,
      kind: new Uint8Array(count),
      depth: new Float64Array(count),
      begin: new Uint32Array(count),
      end: new Uint32Array(count),
    };
    if (!lean) {
      for (const f of ["line", "column", "endLine", "endColumn"]) t[f] = new Uint32Array(count);
    }
    return t;
  }

  // Reads n token records, the first at word q, into columns t from index
  // `at` (their lines and columns only when t has them).
  readTokens(q, n, t, at) {
    const u = this.u32;
    const i32 = this.i32;
    const { words, kind, depth, span } = this.k.token;
    const s = this.k.span;
    const lean = !t.line;
    for (let k = at; k < at + n; k++, q += words) {
      t.kind[k] = u[q + kind];
      // depth: a 64-bit integer, small enough for a double.
      t.depth[k] = i32[q + depth + 1] * 4294967296 + u[q + depth];
      const r = q + span;
      t.begin[k] = u[r + s.begin];
      t.end[k] = u[r + s.end];
      if (lean) continue;
      t.line[k] = u[r + s.line];
      t.column[k] = u[r + s.column];
      t.endLine[k] = u[r + s.endLine];
      t.endColumn[k] = u[r + s.endColumn];
    }
  }

  // Reads n token records, the first at word q, into all, each with its
  // text in `source`. (Each is an object literal made here, not a class's
  // instance: the engine puts literals that live on where long-lived
  // objects go, and a call of many tokens does not pay for moving them.)
  readTokenItems(q, n, source, decoded, all) {
    const u = this.u32;
    const i32 = this.i32;
    const { words, kind, depth, span } = this.k.token;
    const s = this.k.span;
    for (let k = 0; k < n; k++, q += words) {
      const r = q + span;
      const begin = u[r + s.begin];
      const end = u[r + s.end];
      const bytes = source.subarray(begin, end);
      all[k] = {
        kind: u[q + kind],
        depth: i32[q + depth + 1] * 4294967296 + u[q + depth],
        span: {
          begin,
          end,
          line: u[r + s.line],
          column: u[r + s.column],
          endLine: u[r + s.endLine],
          endColumn: u[r + s.endColumn],
        },
        text: decoded ? text(bytes) : bytes,
      };
    }
    return all;
  }

  // The diagnostics: severity (its name), message (and its bytes) and span
  // of each.
  diagnostics(source) {
    return this.withSource(source, (p, n) => this.diagnosticsAt(p, n));
  }

  // The diagnostics, each {severity (its value), span, message, bytes}.
  diagnosticItems(source) {
    return this.withSource(source, (p, n) => this.diagnosticsAt(p, n, diagnosticItem));
  }

  diagnosticsAt(p, n, make = named) {
    sizeOf(p, "an address");
    sizeOf(n, "a length");
    const out = this.out;
    this.check(this.m._vek_diagnostics_new(p, n, out, out + 4), out + 4);
    const list = this.u32[out >>> 2];
    try {
      const count = this.m._vek_diagnostics_count(list) >>> 0;
      // The records stand one after the other in the list's vector.
      const first = count > 0 ? this.m._vek_diagnostics_at(list, 0) >>> 0 : 0;
      return this.readDiagnostics(first, count, new Array(count), 0, make);
    } finally {
      this.m._vek_diagnostics_free(list);
    }
  }

  // Reads n diagnostic records, the first at address p, into all from
  // index `at`, each make(severity, span, message bytes); returns all.
  readDiagnostics(p, n, all, at, make = named) {
    const { words, severity, span, message } = this.k.diagnostic;
    for (let k = 0, q = p >>> 2; k < n; k++, q += words) {
      const u = this.u32;
      all[at + k] = make(this.k, u[q + severity], this.spanAtWord(u, q + span), this.cString(u[q + message]));
    }
    return all;
  }

  // The line vek-classify prints for the token (decoded as UTF-8, or its
  // bytes when `raw`); a VekError when it fails.
  // (Made without withSource: a failure's VekError records where it was
  // made, the fewer frames the cheaper, and tokens are classified by the
  // thousand.)
  classify(token, raw = false) {
    const bytes = bytesOf(token);
    const p = this.put(bytes);
    const out = this.out;
    let status;
    try {
      status = this.m._vek_classify(p, bytes.length, out, out + 4);
    } finally {
      this.m._free(p);
    }
    this.check(status, out + 4);
    return this.valueText(this.u32[out >>> 2], raw);
  }

  // What vek-classify prints for a candidate token of `source` (one of
  // tokens(source), given as {kind, begin, end}), its error placed in the
  // source. Only the token's bytes are needed: they are classified as a
  // source of their own and the error's offset moved back.
  classifyToken(source, token, raw = false) {
    const bytes = bytesOf(source);
    return this.classifyIn(() => bytes.length, (b, n) => bytes.subarray(b, b + n), token, raw);
  }

  // classifyToken for a source of size() bytes, bytesAt(begin, n) its
  // bytes [begin, begin + n). A token that is not within the source is
  // handed to the library as it is, with no bytes, for its own refusal.
  classifyIn(size, bytesAt, token, raw) {
    if (token === null || typeof token !== "object") {
      throw refused("a token is an object {kind, begin, end}");
    }
    const kind = kindOf(token.kind);
    const begin = sizeOf(token.begin, "a token's begin");
    const end = sizeOf(token.end, "a token's end");
    if (begin <= end && end <= size()) {
      return this.classifyBytes(bytesAt(begin, end - begin), kind, begin, raw);
    }
    return this.classifyBytes(NOTHING, kind, 0, raw, begin, end);
  }

  // Classifies bytes as a token [begin, end) of kind `kind` (a value) of
  // a source of their own, the error's offset moved on by `at`.
  classifyBytes(bytes, kind, at, raw, begin = 0, end = bytes.length) {
    const p = this.put(bytes);
    const out = this.out;
    const t = this.recordAt;
    const r = this.k.token;
    let status;
    try {
      const u = this.u32;
      const q = t >>> 2;
      u.fill(0, q, q + r.words);
      u[q + r.kind] = kind;
      u[q + r.span + this.k.span.begin] = begin;
      u[q + r.span + this.k.span.end] = end;
      status = this.m._vek_classify_token(p, bytes.length, t, out, out + 4);
    } finally {
      this.m._free(p);
    }
    try {
      this.check(status, out + 4);
    } catch (e) {
      if (e instanceof VekError) e.offset += at;
      throw e;
    }
    return this.valueText(this.u32[out >>> 2], raw);
  }

  // Every value has a text: a length of 0 is memory run out.
  valueText(v, raw) {
    try {
      const n = this.m._vek_value_text(v, 0, 0) >>> 0;
      if (n === 0) throw noMemory();
      const block = this.alloc(n + 1);
      try {
        if (this.m._vek_value_text(v, block, n + 1) >>> 0 !== n) throw noMemory();
        const bytes = this.u8.slice(block, block + n);
        return raw ? bytes : decoder.decode(bytes);
      } finally {
        this.m._free(block);
      }
    } finally {
      this.m._vek_value_free(v);
    }
  }

  document(source) {
    return new Document(this, source);
  }
}

// Instantiates the module made by createVekModule (vek-module.js); its
// table of constants is read first, so that even a failure to make the
// wrapper is told by its status.
export async function load(createVekModule) {
  const m = await createVekModule();
  const k = constantsOf(m);
  setConstants(k);
  return new Vek(m, k);
}

export { VekError };
