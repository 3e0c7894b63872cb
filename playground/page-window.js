// The textarea's window onto the source: it holds the lines in view and a
// margin on each side, inside a scrolling box as tall as the whole source,
// and moves as the box scrolls. A browser lays a textarea's text out whole
// on every change, which a megabyte makes slow. Offsets into the window's
// text are UTF-16 (as the textarea has them), the source's are bytes. A
// plain script of the page, which gets `VekWindow`.
var VekWindow = (function () {
  "use strict";

  const { LINE, sizes } = VekLists;
  const { TAB } = VekColumns;
  const PAD = 4; // px: the editor's padding, top and bottom
  const LEFT = 8; // px: the editor's padding, left and right
  const MARGIN = 15; // lines the textarea holds beyond the view, each side

  const newlines = (str) => str.split("\n").length - 1;

  // The window of textarea `ta` in the scrolling box `editor` (whose
  // `spacer` makes it as tall and wide as the source), onto the source of
  // model(), shown as `codec` shows it, across as `columns` places it.
  class EditorWindow {
    constructor({ ta, editor, spacer }, model, codec, columns) {
      Object.assign(this, { ta, editor, spacer, model, codec, columns });
      // Lines [line, line + lines) of the source, bytes [begin, end).
      this.line = 1;
      this.lines = 1;
      this.begin = 0;
      this.end = 0;
      this.text = ""; // the textarea's value, as last seen
      this.charWidth = 0; // px: a column
      this.width = 0; // px: the textarea's
    }

    // The byte offset of UTF-16 offset p of the window's text.
    byteOf16(p) {
      return this.begin + this.codec.byteLength(this.text.slice(0, p));
    }
    // The window's UTF-16 offset of byte offset b, which it holds.
    offset16(b) {
      const at = Math.min(Math.max(b, this.begin), this.end);
      return this.codec.decode(this.model().doc.source(this.begin, at - this.begin)).length;
    }
    // Selects bytes [b0, b1) in the textarea.
    select(b0, b1) {
      this.ta.setSelectionRange(this.offset16(b0), this.offset16(b1));
    }

    // Over many characters, so that the width of one is exact enough to
    // place the ten-thousandth column.
    measure() {
      const probe = document.createElement("span");
      probe.textContent = "0".repeat(10000);
      probe.style.font = getComputedStyle(this.ta).font;
      probe.style.position = "absolute";
      probe.style.whiteSpace = "pre";
      document.body.append(probe);
      this.charWidth = probe.getBoundingClientRect().width / 10000;
      probe.remove();
    }

    // Wide enough for the window's longest line, so that the textarea
    // never scrolls on its own (the box around it does).
    fitWidth() {
      let longest = 0;
      for (const line of this.text.split("\n")) longest = Math.max(longest, line.length + TAB * (line.split("\t").length - 1));
      const width = Math.max(this.editor.clientWidth, Math.ceil((longest + 4) * this.charWidth) + 2 * LEFT + 40);
      this.ta.style.width = `${width}px`;
      this.width = width;
      this.spacer.style.width = `${width}px`;
    }

    fitHeights() {
      this.ta.style.top = `${(this.line - 1) * LINE}px`;
      this.ta.style.height = `${this.lines * LINE + 2 * PAD}px`;
      this.spacer.style.height = `${this.model().lineCount * LINE + 2 * PAD}px`;
    }

    // Puts lines [first, last] in the textarea; the selection stays where
    // it was in the source when it lies in the new window (and `keep`).
    set(first, last, keep = true) {
      const model = this.model();
      first = Math.max(1, first);
      last = Math.max(first, Math.min(model.lineCount, last));
      const ta = this.ta;
      const focused = keep && document.activeElement === ta && this.text.length > 0;
      const selection = focused ? [this.byteOf16(ta.selectionStart), this.byteOf16(ta.selectionEnd)] : null;
      this.line = first;
      this.lines = last - first + 1;
      this.begin = model.lineStart(first);
      this.end = model.lineEnd(last);
      this.text = this.codec.decode(model.doc.source(this.begin, this.end - this.begin));
      ta.value = this.text;
      this.fitHeights();
      this.fitWidth();
      if (selection && selection[0] >= this.begin && selection[1] <= this.end) this.select(selection[0], selection[1]);
    }
    // The same lines given the textarea again.
    again() {
      this.set(this.line, this.line + this.lines - 1);
    }

    // A new source: its start in view.
    load() {
      this.text = "";
      this.editor.scrollTop = 0;
      this.editor.scrollLeft = 0;
      if (!this.charWidth) this.measure();
      this.set(1, Math.ceil(sizes.height(this.editor) / LINE) + MARGIN);
      this.ta.setSelectionRange(0, 0);
    }

    // The lines in view, 1-based, and where the view starts across.
    inView() {
      const editor = this.editor;
      const first = Math.max(1, Math.floor((editor.scrollTop - PAD) / LINE) + 1);
      return [first, Math.min(this.model().lineCount, first + Math.ceil(sizes.height(editor) / LINE)), editor.scrollLeft];
    }
    // The columns in view, [from, to), of `left` px across.
    columnsInView(left) {
      return [Math.max(0, (left - LEFT) / this.charWidth), (left + sizes.width(this.editor)) / this.charWidth];
    }

    // Moves the window when the view comes near its edges.
    keep() {
      const [first, last] = this.inView();
      const lineCount = this.model().lineCount;
      const top = this.line === 1 ? 1 : this.line + MARGIN / 3;
      const bottom = this.line + this.lines - 1 >= lineCount ? lineCount : this.line + this.lines - 1 - MARGIN / 3;
      if (first < top || last > bottom) this.set(first - MARGIN, last + MARGIN);
    }

    // Scrolls the box to byte b, down and across, and the window with it
    // (given the source again when `refresh`: the source changed under it).
    scrollTo(b, refresh = false) {
      const editor = this.editor;
      const top = (this.model().place(b).line - 1) * LINE;
      if (top < editor.scrollTop || top > editor.scrollTop + sizes.height(editor) - 2 * LINE) {
        editor.scrollTop = Math.max(0, top - sizes.height(editor) / 3);
      }
      if (refresh) {
        const [first, last] = this.inView();
        this.set(first - MARGIN, last + MARGIN, false);
      } else this.keep();
      const x = LEFT + this.columns.at(b) * this.charWidth;
      const width = sizes.width(editor);
      if (x < editor.scrollLeft + this.charWidth || x > editor.scrollLeft + width - 4 * this.charWidth) {
        editor.scrollLeft = Math.max(0, x - width / 3);
      }
    }

    // [start, oldEnd) of the window's text is [start, newEnd) of `value`,
    // the textarea's text now, which the window takes; returns the lines
    // the edit adds.
    take(value, start, oldEnd, newEnd) {
      const lines = newlines(value.slice(start, newEnd)) - newlines(this.text.slice(start, oldEnd));
      this.text = value;
      return lines;
    }
    // Once the source holds the edit taken, `bytes` more and `lines` more
    // than before, the caret at UTF-16 offset `caret`: the window's end and
    // its lines move with it.
    grow(bytes, lines, caret) {
      this.end += bytes;
      this.lines += lines;
      if (lines !== 0) this.fitHeights();
      // A line grown past the textarea's width widens it.
      const text = this.text;
      const lineStart = text.lastIndexOf("\n", caret - 1) + 1;
      const lineEnd = text.indexOf("\n", caret);
      const columns = (lineEnd < 0 ? text.length : lineEnd) - lineStart + 4;
      if (columns * this.charWidth + 2 * LEFT > this.width) this.fitWidth();
    }
  }

  return { EditorWindow };
})();
