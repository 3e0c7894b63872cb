// What the playground shows of a source, kept through its edits: the
// document (its expressions, from the library's own edits), the tokens and
// the diagnostics, each worked out again only around an edit, and where the
// lines begin. All positions are byte offsets into the source.
//
// Tokens: at a token's start nothing is open but parentheses, and what the
// lexer makes from there on depends only on the bytes from there on; its
// depths are those from the start plus the depth there. So an edit lexes
// again from a token a little before the one it touches, until a
// token starts where one started before the edit (past it): from there the
// old tokens stand, moved, their depths moved by the same amount.
//
// Diagnostics: those of the bytes between two starts of a "(" at depth 0
// (or the start or end of the text) are those of the bytes alone, taken as
// a source of their own: every rule looks at a token alone or at the depth
// from such a point. An edit asks for those of the stretch between the last
// such point before what it lexed again and the first after it; when it
// moved the depths of what follows (a parenthesis opened or closed), that
// stretch runs to the end of the text, as it does when the edit opened a
// string literal.
//
// Loaded as a CommonJS module by Node, and as a plain script by the page,
// which gets `VekModel`.
(function (root, make) {
  if (typeof module === "object" && module.exports) module.exports = make();
  else root.VekModel = make();
})(typeof self !== "undefined" ? self : this, function () {
  "use strict";

  const OPEN = 0;
  const STRING = 3;

  // A column of numbers that grows, spliced in place. A splice that moves
  // the values after it (the tokens after an edit move by its growth) does
  // not add to each: the values from `from` on are stored less `by`, and a
  // splice settles only those between its place and the last one's, so that
  // edits at one place cost what they change, not the length of the column.
  // (Values wrap as their type does: the stored ones may be "negative".)
  class Column {
    constructor(Type, n = 0) {
      this.Type = Type;
      this.a = new Type(Math.max(16, n));
      this.n = n;
      this.from = n;
      this.by = 0;
      this.wrap = Type === Int32Array ? (v) => v | 0 : Type === Uint32Array ? (v) => v >>> 0 : (v) => v;
    }
    get(i) {
      return i >= this.from ? this.wrap(this.a[i] + this.by) : this.a[i];
    }
    reserve(n) {
      if (n <= this.a.length) return;
      const grown = new this.Type(Math.max(n, this.a.length * 2));
      grown.set(this.a.subarray(0, this.n));
      this.a = grown;
    }
    // Replaces [at, at + removed) with `values`; the tail moves, each of its
    // values plus `shift`.
    splice(at, removed, values, shift = 0) {
      const a = this.a;
      const end = at + removed;
      // Values before `end` as they are, those from it on stored less `by`.
      if (this.by === 0) this.from = end;
      else if (this.from < end) {
        for (let i = this.from; i < Math.min(end, this.n); i++) a[i] += this.by;
      } else {
        for (let i = end; i < this.from; i++) a[i] -= this.by;
      }
      const tail = this.n - end;
      this.reserve(at + values.length + tail);
      const b = this.a;
      if (values.length !== removed) b.copyWithin(at + values.length, end, this.n);
      b.set(values, at);
      this.n = at + values.length + tail;
      this.from = at + values.length;
      this.by = this.wrap(this.by + shift);
      if (this.from >= this.n) {
        this.from = this.n;
        this.by = 0;
      }
    }
  }

  // The first index in [lo, hi) of column c whose value is >= x (hi when
  // none is).
  function lowerBound(c, lo, hi, x) {
    while (lo < hi) {
      const mid = (lo + hi) >>> 1;
      if (c.get(mid) < x) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  class Model {
    constructor(vek, source) {
      this.vek = vek;
      this.doc = vek.document(source);
      this.reset();
    }

    get size() {
      return this.doc.size;
    }

    // Everything worked out again over the whole source.
    reset() {
      const bytes = this.doc.source();
      const zero = bytes.indexOf(0);
      // A zero byte ends the text that the tokens and diagnostics see.
      this.limit = zero < 0 ? bytes.length : zero;
      this.newlines = new Column(Uint32Array);
      const nl = [];
      for (let i = bytes.indexOf(10); i >= 0; i = bytes.indexOf(10, i + 1)) nl.push(i);
      this.newlines.splice(0, 0, nl);
      const t = this.doc.tokens(0, this.limit, true);
      this.begin = new Column(Uint32Array);
      this.end = new Column(Uint32Array);
      this.kind = new Column(Uint8Array);
      this.depth = new Column(Int32Array);
      this.begin.splice(0, 0, t.begin);
      this.end.splice(0, 0, t.end);
      this.kind.splice(0, 0, t.kind);
      this.depth.splice(0, 0, t.depth);
      this.diagnostics = this.diagnose(0, this.limit);
    }

    get tokenCount() {
      return this.begin.n;
    }

    // The diagnostics of [from, to), placed in the source.
    diagnose(from, to) {
      const found = this.doc.diagnostics(from, to).map((d) => ({
        severity: d.severity,
        message: d.message,
        begin: d.span.begin + from,
        end: d.span.end + from,
      }));
      // In source order: the list is spliced by position.
      found.sort((a, b) => a.begin - b.begin);
      return found;
    }

    // Replaces bytes [begin, end) with `text` (a Uint8Array). Returns the
    // document's change and what it cost: the bytes lexed and diagnosed
    // again, and whether that ran to the end of the text.
    edit(begin, end, text) {
      const change = this.doc.edit(begin, end, text);
      const delta = text.length - (end - begin);
      this.editLines(begin, end, text, delta);
      const cost = { change, lexed: 0, diagnosed: 0, toEnd: false };
      const oldLimit = this.limit;
      if (text.includes(0) || (oldLimit >= begin && oldLimit < end)) {
        // Where the text ends has moved: all of it again.
        this.reset();
        cost.lexed = cost.diagnosed = this.limit;
        cost.toEnd = true;
        return cost;
      }
      this.limit = oldLimit < begin ? oldLimit : oldLimit + delta;
      if (begin > oldLimit) return cost; // past the end of the text: nothing seen changes
      this.relex(begin, end, text.length, delta, cost);
      return cost;
    }

    editLines(begin, end, text, delta) {
      const nl = this.newlines;
      const i = lowerBound(nl, 0, nl.n, begin);
      const j = lowerBound(nl, i, nl.n, end);
      const added = [];
      for (let k = text.indexOf(10); k >= 0; k = text.indexOf(10, k + 1)) added.push(begin + k);
      nl.splice(i, j - i, added, delta);
    }

    relex(begin, end, inserted, delta, cost) {
      const B = this.begin;
      const n = B.n;
      // The token before the last one that starts two bytes or more before
      // the edit: a character literal may begin there, "'" and a ")" or a
      // space that were tokens or none of their own. (Before the first
      // token, from the start of the text.)
      let i0 = lowerBound(B, 0, n, begin - 1) - 2;
      if (i0 < 0) i0 = 0;
      const first = i0 < n && B.get(i0) <= begin;
      const from = first ? B.get(i0) : 0;
      const base = first ? this.depth.get(i0) : 0;
      // Old tokens from k on start past the edit: where the new ones may meet them.
      const k0 = lowerBound(B, 0, n, end);
      const editEnd = begin + inserted; // the edit's end, in the new source
      let room = 4096;
      for (;;) {
        const to = Math.min(this.limit, from + Math.max(room, editEnd - from + 256));
        const t = this.doc.tokens(from, to, true);
        const whole = to === this.limit;
        // The first new token past the edit that starts where an old one did.
        let j = 0;
        let k = k0;
        let met = -1;
        for (; j < t.count; j++) {
          const at = t.begin[j] + from;
          if (at < editEnd) continue;
          // The last token may be cut short by the stretch's end: not trusted.
          if (!whole && t.end[j] + from >= to) break;
          while (k < n && B.get(k) + delta < at) k++;
          if (k < n && B.get(k) + delta === at) {
            met = k;
            break;
          }
        }
        if (met < 0 && !whole) {
          // Not met within a stretch of this size: the edit most likely
          // opened or closed a string literal, which changes every token
          // after it; a second miss goes on to the end at once.
          room = room < 65536 ? 65536 : Infinity;
          continue;
        }
        cost.lexed = to - from;
        const count = met < 0 ? t.count : j;
        const shifted = (col) => {
          const a = col.subarray(0, count);
          for (let q = 0; q < count; q++) a[q] += from;
          return a;
        };
        const depths = Int32Array.from(t.depth.subarray(0, count), (d) => d + base);
        const tail = met < 0 ? n : met;
        // The old tokens from `met` on keep their place and kind; their
        // depths move by what the edit did to the depth there.
        const moved = met < 0 ? 0 : t.depth[j] + base - this.depth.get(met);
        this.begin.splice(i0, tail - i0, shifted(t.begin), delta);
        this.end.splice(i0, tail - i0, shifted(t.end), delta);
        this.kind.splice(i0, tail - i0, t.kind.subarray(0, count));
        this.depth.splice(i0, tail - i0, depths, moved);
        this.rediagnose(i0, i0 + count, met < 0 || moved !== 0, delta, cost);
        return;
      }
    }

    // Diagnoses again the stretch around new tokens [i, j), to the end when
    // `toEnd`; the diagnostics past it keep theirs, moved by `delta`.
    rediagnose(i, j, toEnd, delta, cost) {
      const B = this.begin;
      const n = B.n;
      const point = (q) => this.kind.get(q) === OPEN && this.depth.get(q) === 0;
      let a = Math.min(i, n - 1);
      while (a > 0 && !point(a)) a--;
      const from = a > 0 ? B.get(a) : 0;
      let to = this.limit;
      if (!toEnd) {
        let b = j;
        while (b < n && !point(b)) b++;
        if (b < n) to = B.get(b);
      }
      cost.diagnosed = to - from;
      cost.toEnd = to === this.limit && toEnd;
      const list = this.diagnostics;
      // The old stretch ends where the new one does, less the edit's growth.
      const oldTo = to === this.limit ? Infinity : to - delta;
      let lo = 0;
      while (lo < list.length && list[lo].begin < from) lo++;
      let hi = lo;
      while (hi < list.length && list[hi].begin < oldTo) hi++;
      for (let q = hi; q < list.length; q++) {
        list[q].begin += delta;
        list[q].end += delta;
      }
      // (Not spliced in as arguments: there may be more than a call takes.)
      const found = this.diagnose(from, to);
      this.diagnostics = hi - lo === found.length ? list : list.slice(0, lo).concat(found, list.slice(hi));
      if (this.diagnostics === list) for (let q = 0; q < found.length; q++) list[lo + q] = found[q];
    }

    // 1-based line and column (in bytes) of a byte offset.
    place(offset) {
      const nl = this.newlines;
      const line = lowerBound(nl, 0, nl.n, offset);
      const start = line === 0 ? 0 : nl.get(line - 1) + 1;
      return { line: line + 1, column: offset - start + 1 };
    }
    get lineCount() {
      return this.newlines.n + 1;
    }
    // Where line `line` (1-based) starts, and where it ends (its newline, or
    // the end of the source).
    lineStart(line) {
      return line <= 1 ? 0 : this.newlines.get(line - 2) + 1;
    }
    lineEnd(line) {
      return line <= this.newlines.n ? this.newlines.get(line - 1) : this.size;
    }

    // Tokens [i, j) that overlap bytes [from, to).
    tokensIn(from, to) {
      const n = this.begin.n;
      const i = lowerBound(this.end, 0, n, from + 1);
      const j = lowerBound(this.begin, i, n, to);
      // Tokens are in order and apart, so their ends are in order too.
      return [i, j];
    }
    // The token at a byte offset, or -1.
    tokenAt(offset) {
      const n = this.begin.n;
      const i = lowerBound(this.begin, 0, n, offset + 1) - 1;
      return i >= 0 && this.end.get(i) > offset ? i : -1;
    }
    token(i) {
      return { kind: this.kind.get(i), begin: this.begin.get(i), end: this.end.get(i), depth: this.depth.get(i) };
    }
    // The first diagnostic that ends past `from`, by position.
    diagnosticsFrom(from) {
      const list = this.diagnostics;
      let lo = 0;
      let hi = list.length;
      while (lo < hi) {
        const mid = (lo + hi) >>> 1;
        if (list[mid].begin < from) lo = mid + 1;
        else hi = mid;
      }
      // A diagnostic may begin before `from` and reach past it.
      while (lo > 0 && list[lo - 1].end > from) lo--;
      return lo;
    }

    free() {
      this.doc.free();
    }
  }

  return { Model, Column, lowerBound, OPEN, STRING };
});
