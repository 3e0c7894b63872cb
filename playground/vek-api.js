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

  const bytesOf = (source) => (typeof source === "string" ? encoder.encode(source) : source);

  // Layouts checked at compile time by layout.cpp (wasm32).
  const SPAN = 24;
  const TOKEN = 40;

  class Vek {
    constructor(m) {
      this.m = m;
      // Out-arguments of every call: pointers and counts, 4 bytes each.
      this.out = m._malloc(64);
      this.spanAt = m._malloc(SPAN);
      if (!this.out || !this.spanAt) throw new VekError(4, "out of memory", 0);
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

    // Copies bytes into a new block of the module's memory; the caller frees it.
    put(bytes) {
      const p = this.m._malloc(bytes.length || 1);
      if (!p) throw new VekError(4, "out of memory", 0);
      this.u8.set(bytes, p);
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
      const e = this.u32[errSlot >> 2];
      if (!e) throw new VekError(status, STATUS[status] || "failed", 0);
      const bytes = this.cString(this.m._vek_error_message(e));
      const offset = this.m._vek_error_offset(e) >>> 0;
      this.m._vek_error_free(e);
      throw new VekError(status, decoder.decode(bytes), offset, bytes);
    }

    // A NUL-terminated string's bytes, copied.
    cString(p) {
      const u8 = this.u8;
      let end = p;
      while (u8[end] !== 0) end++;
      return u8.slice(p, end);
    }
    string(p) {
      return text(this.cString(p));
    }

    readSpan(p) {
      const u = this.u32;
      const i = p >> 2;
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
      return this.string(this.m._vek_version());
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
          const count = this.m._vek_expressions_count(list);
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
      this.u32[out >> 2] = 0;
      this.check(this.m._vek_tokenize(p, n, out, out + 4), out + 4);
      return this.u32[out >> 2];
    }

    expressionOf(list, i) {
      const lenAt = this.out + 8;
      const text = this.m._vek_expression_text(list, i, lenAt);
      const len = this.u32[lenAt >> 2];
      const bytes = this.u8.slice(text, text + len);
      this.m._vek_expression_span(this.spanAt, list, i);
      return { text: bytes, span: this.readSpan(this.spanAt) };
    }

    copyLines(list) {
      const room = 1 << 16;
      const block = this.m._malloc(room);
      const positionAt = this.out + 12;
      const parts = [];
      let total = 0;
      try {
        this.u32[positionAt >> 2] = 0;
        for (;;) {
          const n = this.m._vek_expressions_copy_lines(list, positionAt, block, room);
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
      const out = this.out;
      this.check(this.m._vek_tokens_new(p, n, out, out + 4), out + 4);
      const list = this.u32[out >> 2];
      try {
        const count = this.m._vek_tokens_count(list);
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
        const first = this.m._vek_tokens_at(list, 0);
        const u = this.u32;
        const i32 = this.i32;
        for (let k = 0, q = first >> 2; k < count; k++, q += TOKEN >> 2) {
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
      const out = this.out;
      this.check(this.m._vek_diagnostics_new(p, n, out, out + 4), out + 4);
      const list = this.u32[out >> 2];
      try {
        const count = this.m._vek_diagnostics_count(list);
        const all = new Array(count);
        for (let i = 0; i < count; i++) {
          const d = this.m._vek_diagnostics_at(list, i);
          const bytes = this.cString(this.u32[(d + 28) >> 2]);
          all[i] = {
            severity: SEVERITIES[this.u32[d >> 2]],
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
        return this.valueText(this.u32[out >> 2], raw);
      });
    }

    // What vek-classify prints for a candidate token of `source` (one of
    // tokens(source), given as {kind, begin, end}), its error placed in the
    // source. Only the token's bytes are needed: they are classified as a
    // source of their own and the error's offset moved back.
    classifyToken(source, token, raw = false) {
      const bytes = bytesOf(source).subarray(token.begin, token.end);
      return this.classifyBytes(bytes, token.kind, token.begin, raw);
    }

    classifyBytes(bytes, kind, at, raw) {
      return this.withSource(bytes, (p, n) => {
        const t = this.m._malloc(TOKEN);
        const out = this.out;
        try {
          const u = this.u32;
          u.fill(0, t >> 2, (t + TOKEN) >> 2);
          u[t >> 2] = typeof kind === "string" ? TOKEN_KINDS.indexOf(kind) : kind;
          u[(t >> 2) + 5] = n; // span.end; span.begin is 0
          this.check(this.m._vek_classify_token(p, n, t, out, out + 4), out + 4);
        } catch (e) {
          if (e instanceof VekError) e.offset += at;
          throw e;
        } finally {
          this.m._free(t);
        }
        return this.valueText(this.u32[out >> 2], raw);
      });
    }

    valueText(v, raw) {
      try {
        const n = this.m._vek_value_text(v, 0, 0);
        const block = this.m._malloc(n + 1);
        try {
          this.m._vek_value_text(v, block, n + 1);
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
        return vek.u32[out >> 2];
      });
      this.list = vek.m._vek_document_expressions(this.handle);
      this.scratch = 0;
      this.scratchSize = 0;
    }

    // Replaces bytes [begin, end) with `replacement`; says which expressions
    // of the old list, [first, first + removed), are [first, first + added)
    // of the new.
    edit(begin, end, replacement) {
      const vek = this.vek;
      return vek.withSource(replacement, (p, n) => {
        const out = vek.out;
        vek.check(
          vek.m._vek_document_edit(this.handle, begin, end, p, n, out, out + 4, out + 8, out + 12),
          out + 12,
        );
        const u = vek.u32;
        this.list = vek.m._vek_document_expressions(this.handle);
        return { first: u[out >> 2], removed: u[(out >> 2) + 1], added: u[(out >> 2) + 2] };
      });
    }

    get size() {
      return this.vek.m._vek_document_size(this.handle);
    }
    get count() {
      return this.vek.m._vek_expressions_count(this.list);
    }
    expression(i) {
      return this.vek.expressionOf(this.list, i);
    }
    // Expression i's first `max` bytes at most, and its whole length.
    expressionHead(i, max) {
      const vek = this.vek;
      const lenAt = vek.out + 8;
      const p = vek.m._vek_expression_text(this.list, i, lenAt);
      const length = vek.u32[lenAt >> 2];
      return { text: vek.u8.slice(p, p + Math.min(length, max)), length };
    }
    span(i) {
      this.vek.m._vek_expression_span(this.vek.spanAt, this.list, i);
      return this.vek.readSpan(this.vek.spanAt);
    }
    lines() {
      return this.vek.copyLines(this.list);
    }

    // Bytes [begin, begin + n) of the source.
    source(begin = 0, n = this.size - begin) {
      const p = this.copy(begin, n);
      return this.vek.u8.slice(p, p + Math.min(n, this.size - begin));
    }

    // Bytes [begin, end) copied into the document's scratch block.
    copy(begin, n) {
      const vek = this.vek;
      if (n + 1 > this.scratchSize) {
        vek.m._free(this.scratch);
        this.scratchSize = Math.max(n + 1, this.scratchSize * 2, 4096);
        this.scratch = vek.m._malloc(this.scratchSize);
        if (!this.scratch) {
          this.scratchSize = 0;
          throw new VekError(4, "out of memory", 0);
        }
      }
      vek.m._vek_document_copy_source(this.handle, begin, n, this.scratch);
      return this.scratch;
    }

    // The tokens and the diagnostics of the source's bytes [begin, end), as
    // a source of their own: spans are relative to `begin`.
    tokens(begin = 0, end = this.size, lean = false) {
      return this.vek.tokensAt(this.copy(begin, end - begin), end - begin, lean);
    }
    diagnostics(begin = 0, end = this.size) {
      return this.vek.diagnosticsAt(this.copy(begin, end - begin), end - begin);
    }
    classifyToken(token, raw = false) {
      const p = this.copy(token.begin, token.end - token.begin);
      const bytes = this.vek.u8.slice(p, p + token.end - token.begin);
      return this.vek.classifyBytes(bytes, token.kind, token.begin, raw);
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
