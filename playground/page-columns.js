// Where a line's characters stand across, in columns of the monospace
// font: a tab runs to the next multiple of TAB, any other character takes
// one (a byte that continues a character none). A long line's columns are
// kept as checkpoints, the first character at or past every STEP bytes,
// until an edit touches its bytes. A plain script of the page, which gets
// `VekColumns`.
var VekColumns = (function () {
  "use strict";

  const TAB = 8; // columns: tab-size in page.css
  const LONG = 2048; // bytes: a longer line is drawn a piece around the view
  const STEP = 1024; // bytes between the kept columns of a long line

  // The columns of the source of model(), shown as `codec` shows it.
  class Columns {
    constructor(model, codec) {
      this.model = model;
      this.codec = codec;
      this.kept = new Map(); // a long line's start: { end, at, col }
    }

    clear() {
      this.kept.clear();
    }

    // Scans b[from, to), whose first character starts at column `col`, up
    // to the first character that starts at `until` or past it. Returns
    // where it stopped and the column there.
    scan(b, from, to, col, until = Infinity) {
      const latin1 = this.codec.latin1;
      let q = from;
      for (; q < to; q++) {
        const c = b[q];
        if (!latin1 && (c & 0xc0) === 0x80) continue;
        if (col >= until) break;
        col = c === 9 ? col - (col % TAB) + TAB : col + 1;
      }
      return [q, col];
    }

    // The checkpoints of the long line [ls, le).
    of(ls, le) {
      let kept = this.kept.get(ls);
      if (kept && kept.end === le) return kept;
      const latin1 = this.codec.latin1;
      const b = this.model().doc.source(ls, le - ls);
      const at = [0];
      const col = [0];
      let c = 0;
      for (let q = 0; q < b.length; q++) {
        const x = b[q];
        if (!latin1 && (x & 0xc0) === 0x80) continue;
        if (q >= at.length * STEP) {
          at.push(q);
          col.push(c);
        }
        c = x === 9 ? c - (c % TAB) + TAB : c + 1;
      }
      kept = { end: le, at, col };
      if (this.kept.size >= 256) this.kept.clear();
      this.kept.set(ls, kept);
      return kept;
    }

    // After an edit of bytes [b0, b1) that grew the source by `delta`: the
    // lines after it move, those it touched are worked out again.
    move(b0, b1, delta) {
      if (this.kept.size === 0) return;
      const kept = [...this.kept];
      this.kept.clear();
      for (const [ls, c] of kept) {
        if (b1 <= ls) this.kept.set(ls + delta, { ...c, end: c.end + delta });
        else if (b0 >= c.end) this.kept.set(ls, c);
      }
    }

    // The first character of the long line [ls, le) that starts at column
    // `until` or past it (or its end): its offset in the line, and its
    // column.
    locate(ls, le, until) {
      const { at, col } = this.of(ls, le);
      let lo = 1;
      let hi = col.length;
      while (lo < hi) {
        const mid = (lo + hi) >>> 1;
        if (col[mid] <= until) lo = mid + 1;
        else hi = mid;
      }
      const i = lo - 1;
      const end = i + 1 < at.length ? at[i + 1] : le - ls;
      const bytes = this.model().doc.source(ls + at[i], end - at[i]);
      const [q, c] = this.scan(bytes, 0, end - at[i], col[i], until);
      return [at[i] + q, c];
    }

    // The column of byte b.
    at(b) {
      const model = this.model();
      const line = model.place(b).line;
      const ls = model.lineStart(line);
      const le = model.lineEnd(line);
      let from = 0;
      let col = 0;
      if (le - ls > LONG) {
        const kept = this.of(ls, le);
        let i = kept.at.length - 1;
        while (i > 0 && kept.at[i] > b - ls) i--;
        from = kept.at[i];
        col = kept.col[i];
      }
      return this.scan(model.doc.source(ls + from, b - ls - from), 0, b - ls - from, col)[1];
    }
  }

  return { Columns, TAB, LONG };
})();
