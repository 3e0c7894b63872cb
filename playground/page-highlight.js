// The editor's lines highlighted: each byte gets its token's kind, the
// gravest diagnostic over it, and whether it is hovered or chosen. Only the
// lines in view are drawn, from the tokens and diagnostics the document
// gives for their bytes: a run of short lines asks for them once, a long
// line for the piece of it around the view. A plain script of the page,
// which gets `VekHighlight`.
var VekHighlight = (function () {
  "use strict";

  const { esc } = VekText;
  const { LONG } = VekColumns;

  // The class of each token kind, by the library's name of it.
  const KIND_CLASS = {
    open: "paren",
    close: "paren",
    name: "name",
    string: "string",
    character: "character",
    array: "array",
    literal: "number",
  };

  // The lines of the source of model(), shown as `codec` shows it, across
  // as `columns` places them.
  class Highlighter {
    constructor(vek, model, codec, columns) {
      this.vek = vek;
      this.model = model;
      this.codec = codec;
      this.columns = columns;
      // The severities, the gravest first (as the library's values go).
      this.severities = vek.severities.filter(Boolean);
      this.rank = Object.fromEntries(this.severities.map((s, i) => [s, i + 1]));
      this.severityClass = [null, ...this.severities.map((s) => `d-${s}`)];
    }

    isCandidate(kind) {
      return kind >= this.vek.tokenKind.string;
    }

    // The kind class of the token [begin, end) of kind `kind`. A literal
    // candidate of no kind of its own is a definition when it holds a
    // colon, a character when it begins with a single quote (one that is
    // not one byte long: 'ab'), else a number.
    kindClass(kind, begin, end) {
      const name = this.vek.tokenKinds[kind];
      if (name !== "literal") return KIND_CLASS[name];
      const bytes = this.model().doc.source(begin, Math.min(end - begin, 256));
      if (bytes.includes(58)) return "definition";
      return bytes[0] === 39 ? "character" : "number";
    }

    // The tokens and diagnostics over bytes [from, to), for the pieces of
    // lines within them, drawn in order.
    marks(from, to) {
      const model = this.model();
      return { tokens: model.tokensIn(from, to), next: 0, diagnostics: model.diagnosticsIn(from, to) };
    }

    // Bytes [ls, le) of a line, highlighted from `marks`, which cover them;
    // runs of bytes alike are drawn as one piece. Both ends begin
    // characters. `chosen` is the chosen token's index, `hover` the span
    // hovered (or null).
    piece(ls, le, marks, { chosen, hover }) {
      const n = le - ls;
      if (n === 0) return "";
      const bytes = this.model().doc.source(ls, n);
      const kinds = new Array(n).fill("");
      const t = marks.tokens;
      while (marks.next < t.count && t.end[marks.next] <= ls) marks.next++;
      for (let k = marks.next; k < t.count && t.begin[k] < le; k++) {
        const cls = "k-" + this.kindClass(t.kind[k], t.begin[k], t.end[k]) + (t.first + k === chosen ? " chosen" : "");
        const a = Math.max(t.begin[k], ls) - ls;
        const b = Math.min(t.end[k], le) - ls;
        for (let q = a; q < b; q++) kinds[q] = cls;
      }
      const sev = new Uint8Array(n);
      for (const d of marks.diagnostics) {
        if (d.begin >= le || Math.max(d.end, d.begin + 1) <= ls) continue;
        const rank = this.rank[d.severity];
        // An empty span still marks its byte.
        const a = Math.max(d.begin, ls) - ls;
        const b = Math.max(Math.min(d.end, le) - ls, a + 1);
        for (let q = a; q < b && q < n; q++) if (sev[q] === 0 || rank < sev[q]) sev[q] = rank;
      }
      const hovered = (q) => hover !== null && ls + q >= hover.begin && ls + q < hover.end;
      // Where each byte's character starts in the decoded line.
      const str = this.codec.decode(bytes);
      let at16 = null;
      if (str.length !== n) {
        const latin1 = this.codec.latin1;
        at16 = new Uint32Array(n + 1);
        let u = 0;
        for (let q = 0; q < n; ) {
          const c = bytes[q];
          const len = latin1 || c < 0x80 ? 1 : c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
          for (let r = 0; r < len && q + r < n; r++) at16[q + r] = u;
          q += len;
          u += len === 4 ? 2 : 1;
        }
        at16[n] = str.length;
      }
      const pos = (q) => (at16 ? at16[q] : q);
      const out = [];
      let q = 0;
      while (q < n) {
        let r = q + 1;
        while (r < n && kinds[r] === kinds[q] && sev[r] === sev[q] && hovered(r) === hovered(q)) r++;
        const cls = [kinds[q], sev[q] ? this.severityClass[sev[q]] : "", hovered(q) ? "hover" : ""]
          .filter(Boolean)
          .join(" ");
        const piece = esc(str.slice(pos(q), pos(r)));
        out.push(cls ? `<span class="${cls}">${piece}</span>` : piece);
        q = r;
      }
      return out.join("");
    }

    // The HTML of lines [first, last], each a .row: whole, or when long,
    // the piece of it that covers columns [from, to), after a gap as wide
    // as what comes before (`charWidth` pixels a column). `state` as for
    // piece().
    lines(first, last, from, to, charWidth, state) {
      const model = this.model();
      const rows = [];
      const spans = [];
      for (let line = first; line <= last; line++) spans.push([model.lineStart(line), model.lineEnd(line)]);
      for (let k = 0; k < spans.length; ) {
        const [ls, le] = spans[k];
        if (le - ls > LONG) {
          const [a, col] = this.columns.locate(ls, le, from);
          const [b] = this.columns.locate(ls, le, to);
          const gap = col > 0 ? `<span class="gap" style="width:${col * charWidth}px"></span>` : "";
          rows.push(`<div class="row">${gap}${this.piece(ls + a, ls + b, this.marks(ls + a, ls + b), state)}</div>`);
          k++;
          continue;
        }
        let j = k + 1;
        while (j < spans.length && spans[j][1] - spans[j][0] <= LONG) j++;
        const marks = this.marks(ls, spans[j - 1][1]);
        for (; k < j; k++) rows.push(`<div class="row">${this.piece(spans[k][0], spans[k][1], marks, state)}</div>`);
      }
      return rows;
    }
  }

  return { Highlighter };
})();
