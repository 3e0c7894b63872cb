// The library's document as JavaScript (the Document below), made by the
// wrapper (core.js): a source kept in the module with its lists, read by
// index or a range at a time.
import { sizeOf, refused, noMemory, SIZE_MAX } from "./common.js";

// Records copied out of the document at a time.
const CHUNK = 1024;

// A source kept in the module with its expressions, its tokens, its
// diagnostics and its lines, edited in place: after each edit, each list
// is what the library gives for the whole new source. Lists are read by
// index, a range at a time through the document's scratch block.
export class Document {
  constructor(vek, source) {
    this.vek = vek;
    this.m = vek.m;
    this.handle = vek.withSource(source, (p, n) => {
      const out = vek.out;
      vek.check(vek.m._vek_document_new(p, n, out, out + 4), out + 4);
      return vek.u32[out >>> 2];
    });
    this.lists();
    this.scratch = 0;
    this.scratchSize = 0;
  }

  // The document's lists, valid until its next edit.
  lists() {
    this.list = this.m._vek_document_expressions(this.handle) >>> 0;
    this.tokenList = this.m._vek_document_tokens(this.handle) >>> 0;
    this.diagnosticList = this.m._vek_document_diagnostics(this.handle) >>> 0;
  }

  // Replaces bytes [begin, end) with `replacement`; says which expressions
  // of the old list, [first, first + removed), are [first, first + added)
  // of the new (lastChange() says it of every list). Offsets past the
  // source are the library's to refuse.
  edit(begin, end, replacement) {
    sizeOf(begin, "begin");
    sizeOf(end, "end");
    const vek = this.vek;
    return vek.withSource(replacement, (p, n) => {
      const out = vek.out;
      vek.check(
        this.m._vek_document_edit(this.handle, begin, end, p, n, out, out + 4, out + 8, out + 12),
        out + 12,
      );
      const u = vek.u32;
      this.lists();
      const q = out >>> 2;
      return { first: u[q], removed: u[q + 1], added: u[q + 2] };
    });
  }

  // What the last edit changed in each list: items [first, first +
  // removed) of the list before it are [first, first + added) of it now.
  lastChange() {
    const vek = this.vek;
    const at = vek.recordAt;
    this.m._vek_document_last_change(at, this.handle);
    const u = vek.u32;
    const { first, removed, added } = vek.k.change;
    const of = (q) => ({ first: u[q + first], removed: u[q + removed], added: u[q + added] });
    const c = vek.k.documentChange;
    const q = at >>> 2;
    return { expressions: of(q + c.expressions), tokens: of(q + c.tokens), diagnostics: of(q + c.diagnostics) };
  }

  get size() {
    return this.m._vek_document_size(this.handle) >>> 0;
  }
  get count() {
    return this.m._vek_expressions_count(this.list) >>> 0;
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
    const p = this.m._vek_expression_text(this.list, i, lenAt) >>> 0;
    const length = vek.u32[lenAt >>> 2];
    return { text: vek.u8.slice(p, p + Math.min(length, max)), length };
  }
  span(i) {
    sizeOf(i, "an index");
    this.m._vek_expression_span(this.vek.recordAt, this.list, i);
    return this.vek.readSpan(this.vek.recordAt);
  }
  lines() {
    return this.vek.copyLines(this.list);
  }

  // --- Tokens: read by index, a range in bulk --------------------------------

  get tokenCount() {
    return this.m._vek_tokens_count(this.tokenList) >>> 0;
  }
  // Token i, {kind, depth, begin, end, line, column, endLine, endColumn};
  // null past the end.
  token(i) {
    sizeOf(i, "a token's index");
    const p = this.m._vek_tokens_at(this.tokenList, i) >>> 0;
    if (!p) return null;
    const vek = this.vek;
    const u = vek.u32;
    const r = vek.k.token;
    const q = p >>> 2;
    const { begin, end, line, column, endLine, endColumn } = vek.spanAtWord(u, q + r.span);
    const depth = vek.i32[q + r.depth + 1] * 4294967296 + u[q + r.depth];
    return { kind: u[q + r.kind], depth, begin, end, line, column, endLine, endColumn };
  }
  // Tokens [from, from + n) (cut at the end) as columns, as vek.tokens()
  // gives them.
  tokens(from = 0, n = SIZE_MAX, lean = false) {
    sizeOf(from, "a token's index");
    sizeOf(n, "a count");
    const total = this.tokenCount;
    const count = from < total ? Math.min(n, total - from) : 0;
    const vek = this.vek;
    const t = vek.tokenColumns(count, lean);
    if (count === 0) return t;
    const step = Math.min(count, CHUNK);
    const block = this.room(step * vek.k.token.bytes);
    for (let done = 0; done < count; ) {
      const got = this.m._vek_tokens_copy(this.tokenList, from + done, Math.min(step, count - done), block) >>> 0;
      if (got === 0) throw new Error("the document's tokens ran out before their count");
      vek.readTokens(block >>> 2, got, t, done);
      done += got;
    }
    return t;
  }
  // The first token that ends after byte `offset` (tokenCount when none
  // does).
  tokenAfter(offset) {
    return this.m._vek_document_token_after(this.handle, sizeOf(offset, "an offset")) >>> 0;
  }

  // --- Diagnostics: by index, a range in bulk, the gravest, the counts -----

  get diagnosticCount() {
    return this.m._vek_diagnostics_count(this.diagnosticList) >>> 0;
  }
  // Diagnostic i, {severity, span, message, bytes} (or as `make` makes
  // it, see core.js); null past the end.
  diagnostic(i, make) {
    sizeOf(i, "a diagnostic's index");
    const p = this.m._vek_diagnostics_at(this.diagnosticList, i) >>> 0;
    return p ? this.vek.readDiagnostics(p, 1, [null], 0, make)[0] : null;
  }
  // Diagnostics [from, from + n) (cut at the end), as vek.diagnostics()
  // gives them.
  diagnostics(from = 0, n = SIZE_MAX) {
    sizeOf(from, "a diagnostic's index");
    sizeOf(n, "a count");
    const total = this.diagnosticCount;
    const count = from < total ? Math.min(n, total - from) : 0;
    const all = new Array(count);
    if (count === 0) return all;
    const vek = this.vek;
    const step = Math.min(count, CHUNK);
    const block = this.room(step * vek.k.diagnostic.bytes);
    for (let done = 0; done < count; ) {
      const got =
        this.m._vek_diagnostics_copy(this.diagnosticList, from + done, Math.min(step, count - done), block) >>> 0;
      if (got === 0) throw new Error("the document's diagnostics ran out before their count");
      vek.readDiagnostics(block, got, all, done);
      done += got;
    }
    return all;
  }
  // Where the diagnostics that reach past byte `offset` start: none
  // before this index does (the expression left open, the last, aside).
  diagnosticAfter(offset) {
    return this.m._vek_document_diagnostic_after(this.handle, sizeOf(offset, "an offset")) >>> 0;
  }
  // At most n diagnostics, the gravest first: the errors in text order,
  // then the warnings, the information and the hints.
  gravest(n) {
    sizeOf(n, "a count");
    const want = Math.min(n, this.diagnosticCount);
    if (want === 0) return [];
    const vek = this.vek;
    const block = this.room(want * vek.k.diagnostic.bytes);
    // Fewer than there are: the library had no room to choose them in.
    if (this.m._vek_document_gravest(this.handle, want, block) >>> 0 !== want) throw noMemory();
    return vek.readDiagnostics(block, want, new Array(want), 0);
  }
  // How many diagnostics have the severity named so ("error", ...).
  severityCount(severity) {
    const s = typeof severity === "string" ? this.vek.k.severity[severity] : undefined;
    if (s === undefined) throw refused(`no severity is named ${JSON.stringify(String(severity))}`);
    return this.m._vek_document_severity_count(this.handle, s) >>> 0;
  }

  // --- Lines: each ended by a newline byte (the last by the end) -----------

  get lineCount() {
    return this.m._vek_document_line_count(this.handle) >>> 0;
  }
  // Where line `line` (from 1) starts: 0 for 0 and 1, the size past the last.
  lineStart(line) {
    return this.m._vek_document_line_start(this.handle, sizeOf(line, "a line")) >>> 0;
  }
  // The line and column (from 1, in bytes) of byte `offset`; past the
  // end, of the end.
  place(offset) {
    sizeOf(offset, "an offset");
    const out = this.vek.out;
    this.m._vek_document_place(this.handle, offset, out, out + 4);
    const u = this.vek.u32;
    return { line: u[out >>> 2], column: u[(out >>> 2) + 1] };
  }

  // --- The source ------------------------------------------------------------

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

  // The document's scratch block, at least n bytes long.
  room(n) {
    if (n > this.scratchSize) {
      const size = Math.max(n, this.scratchSize * 2, 4096);
      this.m._free(this.scratch);
      this.scratch = this.scratchSize = 0;
      this.scratch = this.vek.alloc(size);
      this.scratchSize = size;
    }
    return this.scratch;
  }

  // Bytes [begin, begin + n) (cut at the end) copied into the document's
  // scratch block.
  copy(begin, n) {
    n = this.within(begin, n);
    const p = this.room(n + 1);
    this.m._vek_document_copy_source(this.handle, begin, n, p);
    return p;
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
    if (this.handle) this.m._vek_document_free(this.handle);
    if (this.scratch) this.m._free(this.scratch);
    this.handle = this.scratch = 0;
    this.list = this.tokenList = this.diagnosticList = 0;
  }
}
