// The front end's C interface, compiled to WebAssembly, as JavaScript: bytes
// copied into the module's memory and results copied out, every handle the
// C side hands over freed before a call returns (a Document holds its own
// until free()), and a failure a VekError carrying the library's message and
// the byte offset it names. Sources are Uint8Arrays (exactly the bytes `vek`
// reads) or strings (taken as UTF-8). Loaded as a CommonJS module by Node,
// and as a plain script by the page, which gets `VekApi`.
(function (root, make) {
  if (typeof module === "object" && module.exports) module.exports = make();
  else root.VekApi = make();
})(typeof self !== "undefined" ? self : this, function () {
  "use strict";

  const encoder = new TextEncoder();
  const decoder = new TextDecoder();
  // Short texts decoded by hand when they are ASCII, as most messages are:
  // a TextDecoder call costs more than the text, over tens of thousands.
  const text = (bytes) => {
    if (bytes.length > 256) return decoder.decode(bytes);
    for (let i = 0; i < bytes.length; i++) if (bytes[i] >= 0x80) return decoder.decode(bytes);
    return String.fromCharCode.apply(null, bytes);
  };

  const STATUS = ["ok", "io", "type name", "untyped", "no memory", "argument"];
  const TOKEN_KINDS = ["open", "close", "name", "string", "character", "array", "literal"];
  const SEVERITIES = [null, "error", "warning", "information", "hint"];

  // message: the library's, decoded as UTF-8; bytes: the same, as it is.
  class VekError extends Error {
    constructor(status, message, offset, bytes) {
      super(message);
      this.bytes = bytes || encoder.encode(message);
      this.name = "VekError";
      this.code = status; // the vek_status
      this.status = STATUS[status] || String(status);
      this.offset = offset;
    }
  }

  const NO_MEMORY = 4;
  const ARGUMENT = 5;
  const noMemory = () => new VekError(NO_MEMORY, "out of memory", 0);
  const refused = (message) => new VekError(ARGUMENT, message, 0);

  const bytesOf = (source) => {
    if (typeof source === "string") return encoder.encode(source);
    if (source instanceof Uint8Array) return source;
    throw refused("a source is a string or a Uint8Array");
  };

  // The module's size_t. A number handed to the module is cut to 32 bits
  // (2 ** 32 + 3 becomes 3, NaN 0, 1.9 1), so an offset, size or index the
  // caller gives is refused unless it is an integer from 0 to this.
  const SIZE_MAX = 0xffffffff;
  const sizeOf = (x, what) => {
    if (typeof x === "number" && Number.isInteger(x) && x >= 0 && x <= SIZE_MAX) return x;
    const shown = typeof x === "number" ? x : typeof x;
    throw refused(`${what} is no integer from 0 to ${SIZE_MAX}: ${shown}`);
  };
  // A token's kind, an index into TOKEN_KINDS or its name; the library
  // refuses those that are no literal candidate.
  const kindOf = (kind) => {
    if (typeof kind !== "string") return sizeOf(kind, "a token's kind");
    const k = TOKEN_KINDS.indexOf(kind);
    if (k < 0) throw refused(`no token kind is named ${JSON.stringify(kind)}`);
    return k;
  };
  const NOTHING = new Uint8Array(0);

  // Layouts checked at compile time by layout.cpp (wasm32). Every address
  // the module gives is taken unsigned (>>> 0, >>> 2): its memory may grow
  // past 2 GiB, where a 32-bit result read as a signed one is negative.
  const SPAN = 24;
  const TOKEN = 40;

  class Vek {
    constructor(m) {
      this.m = m;
      // Out-arguments of every call: pointers and counts, 4 bytes each;
      // then a span. One block, kept for the module's life.
      this.out = this.alloc(64 + SPAN);
      this.spanAt = this.out + 64;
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
      if (status === 0) return;
      const e = this.u32[errSlot >>> 2];
      if (!e) throw new VekError(status, STATUS[status] || "failed", 0);
      const bytes = this.cString(this.m._vek_error_message(e) >>> 0);
      const offset = this.m._vek_error_offset(e) >>> 0;
      this.m._vek_error_free(e);
      throw new VekError(status, decoder.decode(bytes), offset, bytes);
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
      const u = this.u32;
      const i = p >>> 2;
      return {
        begin: u[i],
        end: u[i + 1],
        line: u[i + 2],
        column: u[i + 3],
        endLine: u[i + 4],
        endColumn: u[i + 5],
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

    // The expressions, each with its text (bytes) and span.
    expressions(source) {
      return this.withSource(source, (p, n) => {
        const list = this.tokenizeAt(p, n);
        try {
          const count = this.m._vek_expressions_count(list) >>> 0;
          const all = new Array(count);
          for (let i = 0; i < count; i++) all[i] = this.expressionOf(list, i);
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

    expressionOf(list, i) {
      const lenAt = this.out + 8;
      const text = this.m._vek_expression_text(list, i, lenAt) >>> 0;
      const len = this.u32[lenAt >>> 2];
      const bytes = this.u8.slice(text, text + len);
      this.m._vek_expression_span(this.spanAt, list, i);
      return { text: bytes, span: this.readSpan(this.spanAt) };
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

    // The tokens as columns: kind (an index into TOKEN_KINDS), depth, and
    // each span field, one typed array each, `count` long.
    tokens(source) {
      return this.withSource(source, (p, n) => this.tokensAt(p, n));
    }

    // `lean`: kind, depth, begin and end alone (spans' lines and columns
    // are not read).
    tokensAt(p, n, lean = false) {
      sizeOf(p, "an address");
      sizeOf(n, "a length");
      const out = this.out;
      this.check(this.m._vek_tokens_new(p, n, out, out + 4), out + 4);
      const list = this.u32[out >>> 2];
      try {
        const count = this.m._vek_tokens_count(list) >>> 0;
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
        if (count === 0) return t;
        // The records stand one after the other in the list's vector.
        const first = this.m._vek_tokens_at(list, 0) >>> 0;
        const u = this.u32;
        const i32 = this.i32;
        for (let k = 0, q = first >>> 2; k < count; k++, q += TOKEN >>> 2) {
          t.kind[k] = u[q];
          // depth: a 64-bit integer, small enough for a double.
          t.depth[k] = i32[q + 3] * 4294967296 + u[q + 2];
          t.begin[k] = u[q + 4];
          t.end[k] = u[q + 5];
          if (lean) continue;
          t.line[k] = u[q + 6];
          t.column[k] = u[q + 7];
          t.endLine[k] = u[q + 8];
          t.endColumn[k] = u[q + 9];
        }
        return t;
      } finally {
        this.m._vek_tokens_free(list);
      }
    }

    // The diagnostics: severity, message and span of each.
    diagnostics(source) {
      return this.withSource(source, (p, n) => this.diagnosticsAt(p, n));
    }

    diagnosticsAt(p, n) {
      sizeOf(p, "an address");
      sizeOf(n, "a length");
      const out = this.out;
      this.check(this.m._vek_diagnostics_new(p, n, out, out + 4), out + 4);
      const list = this.u32[out >>> 2];
      try {
        const count = this.m._vek_diagnostics_count(list) >>> 0;
        const all = new Array(count);
        for (let i = 0; i < count; i++) {
          const d = this.m._vek_diagnostics_at(list, i) >>> 0;
          const bytes = this.cString(this.u32[(d + 28) >>> 2]);
          all[i] = {
            severity: SEVERITIES[this.u32[d >>> 2]],
            span: this.readSpan(d + 4),
            message: text(bytes),
            bytes,
          };
        }
        return all;
      } finally {
        this.m._vek_diagnostics_free(list);
      }
    }

    // The line vek-classify prints for the token (decoded as UTF-8, or its
    // bytes when `raw`); a VekError when it fails.
    classify(token, raw = false) {
      return this.withSource(token, (p, n) => {
        const out = this.out;
        this.check(this.m._vek_classify(p, n, out, out + 4), out + 4);
        return this.valueText(this.u32[out >>> 2], raw);
      });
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

    // Classifies bytes as a token [begin, end) of kind `kind` (an index)
    // of a source of their own, the error's offset moved on by `at`.
    classifyBytes(bytes, kind, at, raw, begin = 0, end = bytes.length) {
      return this.withSource(bytes, (p, n) => {
        const t = this.alloc(TOKEN);
        const out = this.out;
        try {
          const u = this.u32;
          const q = t >>> 2;
          u.fill(0, q, q + (TOKEN >>> 2));
          u[q] = kind;
          u[q + 4] = begin; // span.begin
          u[q + 5] = end; // span.end
          this.check(this.m._vek_classify_token(p, n, t, out, out + 4), out + 4);
        } catch (e) {
          if (e instanceof VekError) e.offset += at;
          throw e;
        } finally {
          this.m._free(t);
        }
        return this.valueText(this.u32[out >>> 2], raw);
      });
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

  // A source kept in the module with its expressions, edited in place.
  class Document {
    constructor(vek, source) {
      this.vek = vek;
      this.handle = vek.withSource(source, (p, n) => {
        const out = vek.out;
        vek.check(vek.m._vek_document_new(p, n, out, out + 4), out + 4);
        return vek.u32[out >>> 2];
      });
      this.list = vek.m._vek_document_expressions(this.handle) >>> 0;
      this.scratch = 0;
      this.scratchSize = 0;
    }

    // Replaces bytes [begin, end) with `replacement`; says which expressions
    // of the old list, [first, first + removed), are [first, first + added)
    // of the new. Offsets past the source are the library's to refuse.
    edit(begin, end, replacement) {
      sizeOf(begin, "begin");
      sizeOf(end, "end");
      const vek = this.vek;
      return vek.withSource(replacement, (p, n) => {
        const out = vek.out;
        vek.check(
          vek.m._vek_document_edit(this.handle, begin, end, p, n, out, out + 4, out + 8, out + 12),
          out + 12,
        );
        const u = vek.u32;
        this.list = vek.m._vek_document_expressions(this.handle) >>> 0;
        const q = out >>> 2;
        return { first: u[q], removed: u[q + 1], added: u[q + 2] };
      });
    }

    get size() {
      return this.vek.m._vek_document_size(this.handle) >>> 0;
    }
    get count() {
      return this.vek.m._vek_expressions_count(this.list) >>> 0;
    }
    // Past the end, an empty text and a span of zeros, as the library has it.
    expression(i) {
      return this.vek.expressionOf(this.list, sizeOf(i, "an index"));
    }
    // Expression i's first `max` bytes at most, and its whole length.
    expressionHead(i, max) {
      sizeOf(i, "an index");
      sizeOf(max, "a length");
      const vek = this.vek;
      const lenAt = vek.out + 8;
      const p = vek.m._vek_expression_text(this.list, i, lenAt) >>> 0;
      const length = vek.u32[lenAt >>> 2];
      return { text: vek.u8.slice(p, p + Math.min(length, max)), length };
    }
    span(i) {
      sizeOf(i, "an index");
      this.vek.m._vek_expression_span(this.vek.spanAt, this.list, i);
      return this.vek.readSpan(this.vek.spanAt);
    }
    lines() {
      return this.vek.copyLines(this.list);
    }

    // Bytes [begin, begin + n) of the source, cut at its end.
    source(begin = 0, n = SIZE_MAX) {
      const count = this.within(begin, n);
      const p = this.copy(begin, count);
      return this.vek.u8.slice(p, p + count);
    }

    // How many of bytes [begin, begin + n) the source holds.
    within(begin, n) {
      sizeOf(begin, "begin");
      sizeOf(n, "a length");
      const size = this.size;
      return begin < size ? Math.min(n, size - begin) : 0;
    }

    // Bytes [begin, begin + n) (cut at the end) copied into the document's
    // scratch block.
    copy(begin, n) {
      n = this.within(begin, n);
      const vek = this.vek;
      if (n + 1 > this.scratchSize) {
        const room = Math.max(n + 1, this.scratchSize * 2, 4096);
        vek.m._free(this.scratch);
        this.scratch = this.scratchSize = 0;
        this.scratch = vek.alloc(room);
        this.scratchSize = room;
      }
      vek.m._vek_document_copy_source(this.handle, begin, n, this.scratch);
      return this.scratch;
    }

    // The length of [begin, end), which must be bytes of the source.
    range(begin, end) {
      sizeOf(begin, "begin");
      sizeOf(end, "end");
      const size = this.size;
      if (begin > end || end > size) {
        throw refused(`[${begin}, ${end}) is not a range of the source's ${size} bytes`);
      }
      return end - begin;
    }

    // The tokens and the diagnostics of the source's bytes [begin, end), as
    // a source of their own: spans are relative to `begin`.
    tokens(begin = 0, end = this.size, lean = false) {
      const n = this.range(begin, end);
      return this.vek.tokensAt(this.copy(begin, n), n, lean);
    }
    diagnostics(begin = 0, end = this.size) {
      const n = this.range(begin, end);
      return this.vek.diagnosticsAt(this.copy(begin, n), n);
    }
    classifyToken(token, raw = false) {
      const vek = this.vek;
      const bytesAt = (begin, n) => {
        const p = this.copy(begin, n);
        return vek.u8.slice(p, p + n);
      };
      return vek.classifyIn(() => this.size, bytesAt, token, raw);
    }

    free() {
      if (this.handle) this.vek.m._vek_document_free(this.handle);
      if (this.scratch) this.vek.m._free(this.scratch);
      this.handle = this.scratch = 0;
      this.list = 0;
    }
  }

  // Instantiates the module made by createVekModule (vek-module.js).
  async function load(createVekModule) {
    return new Vek(await createVekModule());
  }

  return { load, VekError, TOKEN_KINDS, SEVERITIES };
});
