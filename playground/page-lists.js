// Drawing the page's views at the cost of what changes: texts and styles
// written only when they change, rows rewritten only when theirs does, the
// boxes' sizes read once a resize, and lists that draw only the rows in
// view. A plain script of the page, which gets `VekLists`.
var VekLists = (function () {
  "use strict";

  const LINE = 18; // px: a row's height, --line in page.css
  // Past a height browsers cannot lay out, a list's scroll bar stands for
  // its rows in proportion.
  const MAX_HEIGHT = 8e6;

  // Writes a text or a style only when it changes: writing the same again
  // would still have the page laid out again.
  function setText(el, text) {
    if (el.drawnText !== text) el.textContent = el.drawnText = text;
  }
  function setStyle(el, property, value) {
    el.drawnStyle = el.drawnStyle || {};
    if (el.drawnStyle[property] !== value) el.style[property] = el.drawnStyle[property] = value;
  }

  // Sets the children of `box` to the rows `html`, writing only those that
  // changed: a keystroke changes few, and the rest are not laid out again.
  function redraw(box, html) {
    const drawn = box.children;
    while (drawn.length > html.length) box.lastChild.remove();
    for (let k = 0; k < html.length; k++) {
      if (k >= drawn.length) box.insertAdjacentHTML("beforeend", html[k]);
      else if (drawn[k].drawn !== html[k]) {
        drawn[k].insertAdjacentHTML("afterend", html[k]);
        drawn[k].remove();
      } else continue;
      drawn[k].drawn = html[k];
    }
  }

  // The boxes' sizes, read when the window is resized alone (clear()):
  // reading one after a change to the page would lay it out again there
  // and then.
  const heights = new Map();
  const widths = new Map();
  const sizes = {
    height(el) {
      if (!heights.has(el)) heights.set(el, el.clientHeight);
      return heights.get(el);
    },
    width(el) {
      if (!widths.has(el)) widths.set(el, el.clientWidth);
      return widths.get(el);
    },
    clear() {
      heights.clear();
      widths.clear();
    },
  };

  // A list in `el` with a row for each of count() items that draws those in
  // view, rows(first, last) giving the HTML of rows [first, last) (each a
  // .row with its index in data-i); click(i) and hover(i) (-1 when the
  // pointer leaves) are called with the row's index.
  class VirtualList {
    constructor(el, { count, rows, click, hover }) {
      this.el = el;
      this.count = count;
      this.html = rows;
      this.spacer = document.createElement("div");
      this.spacer.className = "spacer";
      this.rows = document.createElement("div");
      this.rows.className = "rows";
      el.append(this.spacer, this.rows);
      el.addEventListener("scroll", () => this.render());
      const index = (e) => {
        const r = e.target.closest(".row");
        return r ? Number(r.dataset.i) : -1;
      };
      if (click) el.addEventListener("click", (e) => index(e) >= 0 && click(index(e)));
      if (hover) {
        el.addEventListener("mouseover", (e) => index(e) >= 0 && hover(index(e)));
        el.addEventListener("mouseleave", () => hover(-1));
      }
    }
    get visible() {
      return Math.ceil(sizes.height(this.el) / LINE) + 1;
    }
    // The first row in view, and where it is drawn.
    window() {
      const n = this.count();
      const height = n * LINE;
      const top = this.el.scrollTop;
      if (height <= MAX_HEIGHT) return { first: Math.floor(top / LINE), y: Math.floor(top / LINE) * LINE };
      const room = Math.max(1, MAX_HEIGHT - sizes.height(this.el));
      return { first: Math.floor((Math.min(top, room) / room) * Math.max(0, n - this.visible + 1)), y: top };
    }
    render(at = this.window()) {
      const n = this.count();
      setStyle(this.spacer, "height", `${Math.min(n * LINE, MAX_HEIGHT)}px`);
      const { first, y } = at;
      const last = Math.min(n, first + this.visible);
      redraw(this.rows, first < last ? this.html(first, last) : []);
      setStyle(this.rows, "top", `${y}px`);
    }
    // Scrolls row i into view, when it is not.
    show(i) {
      const { first } = this.window();
      if (i >= first && i < first + this.visible - 1) return;
      const n = this.count();
      const target = Math.max(0, i - Math.floor(this.visible / 3));
      if (n * LINE <= MAX_HEIGHT) this.el.scrollTop = target * LINE;
      else {
        const room = Math.max(1, MAX_HEIGHT - sizes.height(this.el));
        this.el.scrollTop = (target / Math.max(1, n - this.visible + 1)) * room;
      }
    }
  }

  return { LINE, setText, setStyle, redraw, sizes, VirtualList };
})();
