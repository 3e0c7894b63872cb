// What the playground shows of a source, asked of the library's document,
// which keeps the source, its expressions, tokens, diagnostics and lines
// through every edit: the model reads only what is in view, and keeps the
// page's list of diagnostics, bounded. All positions are byte offsets into
// the source; lines and columns count from 1, lines ended by "\n" alone.
//
// An ES module: Node imports it, and the page has it bundled (bundle.mjs)
// as `VekModel`.

// The diagnostics the list holds at most, the gravest first.
export const SHOWN = 1000;

export class Model {
  // `shown`: the list's bound.
  constructor(vek, source, { shown = SHOWN } = {}) {
    this.vek = vek;
    this.doc = vek.document(source);
    this.bound = shown;
    this.reset();
  }

  get size() {
    return this.doc.size;
  }

  // Forgets what was read of the document's lists.
  reset() {
    this.gravest = [];
  }

  // Replaces bytes [begin, end) with `text` (a Uint8Array); returns what
  // changed in each of the document's lists.
  edit(begin, end, text) {
    this.doc.edit(begin, end, text);
    this.reset();
    return this.doc.lastChange();
  }

  // --- Lines ------------------------------------------------------------------

  get lineCount() {
    return this.doc.lineCount;
  }
  // Where line `line` starts, and where it ends: its newline, or the end
  // of the source.
  lineStart(line) {
    return this.doc.lineStart(line);
  }
  lineEnd(line) {
    return line < this.doc.lineCount ? this.doc.lineStart(line + 1) - 1 : this.size;
  }
  place(offset) {
    return this.doc.place(offset);
  }

  // --- Tokens -----------------------------------------------------------------

  get tokenCount() {
    return this.doc.tokenCount;
  }
  token(i) {
    return this.doc.token(i);
  }
  // Tokens [first, first + n), as columns with their places.
  tokens(first, n) {
    return this.doc.tokens(first, n);
  }
  // The token that holds byte `offset`, or -1.
  tokenAt(offset) {
    const i = this.doc.tokenAfter(offset);
    const t = i < this.doc.tokenCount ? this.doc.token(i) : null;
    return t && t.begin <= offset ? i : -1;
  }
  // The tokens that overlap bytes [from, to), as columns (kind, depth,
  // begin, end) and the index of the first: read a few at a time, more
  // while they reach.
  tokensIn(from, to) {
    const first = this.doc.tokenAfter(from);
    const parts = [];
    let count = 0;
    for (let at = first, n = 16; ; n *= 2) {
      const t = this.doc.tokens(at, n, true);
      let k = 0;
      while (k < t.count && t.begin[k] < to) k++;
      parts.push([t, k]);
      count += k;
      if (k < t.count || t.count < n) break;
      at += t.count;
    }
    if (parts.length === 1 && parts[0][1] === parts[0][0].count) return { first, ...parts[0][0] };
    const out = { first, count };
    for (const f of ["kind", "depth", "begin", "end"]) {
      out[f] = new parts[0][0][f].constructor(count);
      let at = 0;
      for (const [t, k] of parts) {
        out[f].set(t[f].subarray(0, k), at);
        at += k;
      }
    }
    return out;
  }

  // --- Diagnostics --------------------------------------------------------------

  get diagnosticCount() {
    return this.doc.diagnosticCount;
  }
  // How many diagnostics of each severity, by name.
  severityCounts() {
    const counts = {};
    for (const s of this.vek.severities) if (s) counts[s] = this.doc.severityCount(s);
    return counts;
  }

  // The diagnostics that overlap bytes [from, to) (an empty one marks its
  // byte), as {severity, begin, end}, in no order. None before
  // diagnosticAfter(from) reaches past `from`. The list goes in the order
  // of the tokens each belongs to (for a run of tokens outside every
  // expression, its hint, then theirs), each within its token or run: from
  // diagnosticAfter(to) on, only those of the token that holds `to`, or
  // of the run over it, may begin before `to`, and they all begin before
  // its end. So the list is read on while a diagnostic begins before that
  // end (a run's, its hint's). The expression left open, the last, is
  // looked at apart.
  diagnosticsIn(from, to) {
    const doc = this.doc;
    const n = doc.diagnosticCount;
    const found = [];
    if (n === 0) return found;
    const last = doc.diagnosticAfter(to);
    let reach = to;
    const k = doc.tokenAfter(to);
    if (k < doc.tokenCount) {
      const t = doc.token(k);
      if (t.begin < to) reach = t.end;
    }
    const take = (d) => {
      const begin = d.span.begin;
      const end = d.span.end;
      if (begin < to && Math.max(end, begin + 1) > from) found.push({ severity: d.severity, begin, end });
    };
    const first = doc.diagnosticAfter(from);
    let i = first;
    for (let step = 16; i < n; step *= 2) {
      const list = doc.diagnostics(i, step);
      let q = 0;
      for (; q < list.length; q++) {
        const d = list[q];
        if (i + q >= last && d.span.begin >= reach) break;
        if (i + q >= last && d.span.begin < to) reach = Math.max(reach, d.span.end);
        take(d);
      }
      i += q;
      if (q < list.length) break;
    }
    const seen = first <= n - 1 && n - 1 < i;
    if (!seen) take(doc.diagnostic(n - 1));
    return found;
  }

  // The page's list of diagnostics: the gravest `bound` (errors, then
  // warnings, information and hints, each in text order) and, when there
  // are more, one more line that counts those left out.
  get shownCount() {
    const n = this.doc.diagnosticCount;
    return n > this.bound ? this.bound + 1 : n;
  }
  // Lines [first, last) of the list, each {severity, message, begin, end,
  // line, column}. The gravest are read as far as asked, once an edit.
  shown(first, last) {
    const n = this.doc.diagnosticCount;
    const held = Math.min(n, this.bound);
    const want = Math.min(last, held);
    if (this.gravest.length < want) {
      const read = Math.min(held, Math.max(want, 2 * this.gravest.length, 64));
      this.gravest = this.doc.gravest(read).map((d) => ({
        severity: d.severity,
        message: d.message,
        begin: d.span.begin,
        end: d.span.end,
        line: d.span.line,
        column: d.span.column,
      }));
    }
    const rows = this.gravest.slice(first, want);
    if (n > held && last > held && first <= held) {
      const message = `${n - held} more diagnostics not shown`;
      rows.push({ severity: "information", message, begin: 0, end: 0, line: 1, column: 1 });
    }
    return rows;
  }

  free() {
    this.doc.free();
  }
}
