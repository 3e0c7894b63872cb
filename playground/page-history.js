// The page's history of edits, in bytes of the whole source: the
// textarea's own would hold the window's text alone, and is lost whenever
// the window moves. A plain script of the page, which gets `VekHistory`.
var VekHistory = (function () {
  "use strict";

  const KEPT = 5000; // steps the history keeps

  // Inputs that make runs, a step of the history each: typing, deleting
  // backwards, deleting forwards, and an input method's composing.
  const RUNS = {
    insertText: "type",
    insertLineBreak: "type",
    insertParagraph: "type",
    deleteContentBackward: "back",
    deleteWordBackward: "back",
    deleteSoftLineBackward: "back",
    deleteHardLineBackward: "back",
    deleteContentForward: "forward",
    deleteWordForward: "forward",
    deleteSoftLineForward: "forward",
    deleteHardLineForward: "forward",
    insertCompositionText: "compose",
  };
  const RUN_KINDS = new Set(Object.values(RUNS));

  const join = (parts, reversed) => {
    if (parts.length === 1) return parts[0];
    const all = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
    let at = 0;
    for (const p of reversed ? [...parts].reverse() : parts) {
      all.set(p, at);
      at += p.length;
    }
    return all;
  };

  // Steps of { kind, at, removed, inserted } (bytes, kept as parts that a
  // run appends to, joined when the step is replayed). A step of a run
  // grows while the next input of its kind comes at the place where it ends
  // and nothing else happened in between (`open`).
  class History {
    constructor() {
      this.clear();
    }

    clear() {
      this.done = [];
      this.undone = [];
      this.open = false;
    }

    // Bytes `removed` at `at` were replaced by `inserted`, by an input of
    // `kind` (a value of RUNS, or another name for a step of its own).
    record(kind, at, removed, inserted) {
      this.undone = [];
      const last = this.done[this.done.length - 1];
      if (this.open && last && last.kind === kind) {
        if (kind === "type" && removed.length === 0 && at === last.at + last.insertedLength) {
          last.inserted.push(inserted);
          last.insertedLength += inserted.length;
          return;
        }
        if (
          (kind === "back" && inserted.length === 0 && at + removed.length === last.at) ||
          (kind === "forward" && inserted.length === 0 && at === last.at)
        ) {
          // (A run backwards keeps its parts last first.)
          last.removed.push(removed);
          last.removedLength += removed.length;
          last.at = at;
          return;
        }
        if (kind === "compose" && at === last.at && removed.length === last.insertedLength) {
          last.inserted = [inserted];
          last.insertedLength = inserted.length;
          return;
        }
      }
      this.done.push({
        kind,
        at,
        removed: [removed],
        removedLength: removed.length,
        inserted: [inserted],
        insertedLength: inserted.length,
      });
      if (this.done.length > 2 * KEPT) this.done = this.done.slice(-KEPT);
      this.open = RUN_KINDS.has(kind);
    }

    // The last step taken back: bytes [begin, end) of the source are to be
    // `bytes` again, and the selection [s0, s1); null when there is none.
    back() {
      this.open = false;
      const step = this.done.pop();
      if (!step) return null;
      this.undone.push(step);
      const removed = join(step.removed, step.kind === "back");
      step.removed = [removed];
      const end = step.at + removed.length;
      return { begin: step.at, end: step.at + step.insertedLength, bytes: removed, s0: step.at, s1: end };
    }

    // The last step taken back, done again, likewise.
    forward() {
      this.open = false;
      const step = this.undone.pop();
      if (!step) return null;
      this.done.push(step);
      const inserted = join(step.inserted, false);
      step.inserted = [inserted];
      const end = step.at + inserted.length;
      return { begin: step.at, end: step.at + step.removedLength, bytes: inserted, s0: end, s1: end };
    }
  }

  return { History, RUNS };
})();
