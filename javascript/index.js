// The vek front end in JavaScript, for Node and the browser: tokenize,
// list tokens and diagnostics, classify, and keep a source as a Document
// through edits, with the native library's results (the same library,
// compiled to WebAssembly, wrapped by core.js). The module is loaded once,
// by `await init()`; every call after it is synchronous.
//
// Items are plain objects: an expression {text, span}, a token {kind,
// depth, span, text}, a diagnostic {severity, span, message, bytes}; a span
// {begin, end, line, column, endLine, endColumn} (byte offsets; lines and
// columns from 1, in bytes). A text is a string when the source was one
// (decoded as UTF-8: a byte that begins no whole character is U+FFFD), and
// exactly the bytes when the source was a Uint8Array (a token's, a view of
// the source given).
import createVekModule from "./vek-module.js";
import { load, diagnosticItem } from "./core.js";
import { VekError, failure, refused, text, bytesOf, kindOf, sizeOf } from "./common.js";

export { VekError };

// The C values of vek_token_kind and vek_severity by name, as the module
// has them; filled by init().
export const TokenKind = {};
export const Severity = {};

let vek = null;
let loading = null;
// Node's file system and its texts of system errors; none in a browser.
let fs = null;
let systemErrors = null;

// Node's built-in module `name`, or null where there is none (a browser).
async function builtin(name) {
  const node = typeof process === "object" && process !== null && process.versions && process.versions.node;
  if (!node) return null;
  if (typeof process.getBuiltinModule === "function") return process.getBuiltinModule(name);
  return import(/* webpackIgnore: true */ /* @vite-ignore */ name);
}

// Loads the module; the same promise for every call, until one fails (a
// failed load is tried again by the next call). options.wasmBinary: the
// module's WebAssembly, for a page whose policy refuses the fetch of the
// data: address the module holds it at.
export function init(options = {}) {
  if (!loading) {
    loading = (async () => {
      const wasmBinary = options && options.wasmBinary;
      const made = await load(() => createVekModule(wasmBinary ? { wasmBinary } : {}));
      const util = await builtin("node:util");
      fs = await builtin("node:fs");
      systemErrors = util && typeof util.getSystemErrorMap === "function" ? util.getSystemErrorMap() : null;
      Object.freeze(Object.assign(TokenKind, made.tokenKind));
      Object.freeze(Object.assign(Severity, made.severity));
      vek = made;
    })();
    loading.catch(() => {
      loading = null;
    });
  }
  return loading;
}

function core() {
  if (!vek) throw new Error("vek: the module is not loaded yet (await init() first)");
  return vek;
}

// The library's version.
export const version = () => core().version();

// The top-level expressions of a source (a string, taken as UTF-8, or a
// Uint8Array, exactly the bytes `vek` reads), as `vek` prints them.
export const tokenize = (source) => core().expressions(source, typeof source === "string");

// tokenize() of a file's bytes (so its texts are bytes), read with Node's
// file system. A file that cannot be read is a VekError "io", "PATH:
// reason" (the system's reason as Node words it); where there is no file
// system, "PATH: no file system here".
export function tokenizeFile(path) {
  const vek = core();
  if (typeof path !== "string") throw refused("a path is a string");
  if (!fs) throw failure("io", `${path}: no file system here`);
  let bytes;
  try {
    bytes = fs.readFileSync(path);
  } catch (e) {
    throw failure("io", `${path}: ${reasonOf(e)}`);
  }
  return vek.expressions(bytes);
}

// A system error's reason: Node's text for its number, or its message.
function reasonOf(e) {
  const known = systemErrors && typeof e.errno === "number" && systemErrors.get(e.errno);
  return known ? known[1] : String(e && e.message);
}

// The tokens of a source, as an editor shows them: each with its kind (a
// value of TokenKind), the depth before it, its span and its text.
export const tokens = (source) => core().tokenItems(source, typeof source === "string");

// What vek-check reports of a source: severity a value of Severity (1, an
// error, the gravest).
export const diagnostics = (source) => core().diagnosticItems(source);

// The line vek-classify prints for a token (a string when the token is
// one, else its bytes): a string or Uint8Array, taken as vek-classify takes
// its argument, or a literal candidate of tokens() or of a Document (kind
// TokenKind.string or after), classified as a token of its source (a
// failure's offset is then the source's: a string literal is classified as
// the array it is rewritten to). Every failure is a VekError.
export function classify(token) {
  const vek = core();
  if (typeof token === "string" || token instanceof Uint8Array) {
    return vek.classify(token, typeof token !== "string");
  }
  // A document's token is classified in the document, its bytes as they are.
  if (token instanceof DocumentToken) return token[CLASSIFY]();
  if (token === null || typeof token !== "object" || token.span === null || typeof token.span !== "object") {
    throw refused("a token is a string, a Uint8Array, or a token of tokens() or of a Document");
  }
  const { text: piece, kind, span } = token;
  const bytes = bytesOf(piece);
  const begin = sizeOf(span.begin, "a token's begin");
  if (sizeOf(span.end, "a token's end") - begin !== bytes.length) throw refused("a token's text is not as long as its span");
  return vek.classifyBytes(bytes, kindOf(kind), begin, typeof piece !== "string");
}

// --- Documents -----------------------------------------------------------------

// Documents dropped without free(): their memory in the module is freed
// when they are collected.
const dropped = new FinalizationRegistry((state) => release(state));
const release = (state) => {
  if (state.doc) state.doc.free();
  state.doc = null;
};

// What a document's lists and items read it by: its core document (null
// once freed) and how many edits it has had.
const current = (state, edits) => {
  if (!state.doc) throw failure("argument", "the document has been freed");
  if (state.edits !== edits) throw failure("argument", "a document's list or item read after the document's next edit");
  return state.doc;
};

// A source kept with its expressions, tokens and diagnostics through
// edits: after each edit, each list is what tokenize(), tokens() and
// diagnostics() give for the whole new source (texts are strings when the
// document was made of a string, else bytes). Its lists and their items
// are valid until its next edit: read after it, they throw. free() frees
// its memory in the module at once.
export class Document {
  #state;
  constructor(source) {
    this.#state = { doc: core().document(source), edits: 0, decoded: typeof source === "string" };
    dropped.register(this, this.#state, this);
  }

  #live() {
    return current(this.#state, this.#state.edits);
  }

  // The source's length in bytes, and its bytes.
  get size() {
    return this.#live().size;
  }
  get source() {
    return this.#live().source();
  }

  // Replaces bytes [begin, end) with `replacement` (a string or bytes).
  // Returns what changed in each list: items [first, first + removed) of
  // the list before are [first, first + added) of the list now. A failed
  // edit leaves the document as it was.
  edit(begin, end, replacement) {
    const doc = this.#live();
    doc.edit(begin, end, replacement);
    this.#state.edits++;
    return doc.lastChange();
  }

  get expressions() {
    const doc = this.#live();
    return new ItemList(this, this.#state, doc.count, DocumentExpression);
  }
  get tokens() {
    const doc = this.#live();
    return new ItemList(this, this.#state, doc.tokenCount, DocumentToken);
  }
  get diagnostics() {
    const doc = this.#live();
    return new ItemList(this, this.#state, doc.diagnosticCount, DocumentDiagnostic);
  }

  free() {
    dropped.unregister(this);
    release(this.#state);
  }
}

// A list of a document's items: length, at(i) (from the end when i is
// negative; undefined past either end), and iteration. An item keeps its
// document from being collected.
class ItemList {
  #document;
  #state;
  #edits;
  #length;
  #Item;
  constructor(document, state, length, Item) {
    this.#document = document;
    this.#state = state;
    this.#edits = state.edits;
    this.#length = length;
    this.#Item = Item;
  }
  get length() {
    current(this.#state, this.#edits);
    return this.#length;
  }
  at(i) {
    current(this.#state, this.#edits);
    const n = this.#length;
    let k = Math.trunc(Number(i)) || 0;
    if (k < 0) k += n;
    if (k < 0 || k >= n) return undefined;
    return new this.#Item(this.#document, this.#state, this.#edits, k);
  }
  *[Symbol.iterator]() {
    for (let k = 0; k < this.length; k++) yield this.at(k);
  }
}

// An item of a document: item `index` of a list, read from the document
// when first asked for (and then kept), each time checked to be of the
// document as it is; it holds its document, which is not collected while
// the item lives. (Symbols name what its kinds share, out of view.)
const DOC = Symbol("doc");
const READ = Symbol("read");
const LOAD = Symbol("load");
const CLASSIFY = Symbol("classify");

class DocumentItem {
  #document;
  #state;
  #edits;
  #read = null;
  constructor(document, state, edits, index) {
    this.#document = document;
    this.#state = state;
    this.#edits = edits;
    this.index = index;
  }
  // The core document, as it is when the item is read.
  [DOC]() {
    return current(this.#state, this.#edits);
  }
  // What [LOAD](doc) gives, once.
  [READ]() {
    const doc = this[DOC]();
    if (this.#read === null) this.#read = this[LOAD](doc, this.#state.decoded);
    return this.#read;
  }
  get span() {
    return this[READ]().span;
  }
  // Its fields, as JSON.stringify shows them.
  toJSON() {
    return { index: this.index, ...this[READ]() };
  }
}

class DocumentExpression extends DocumentItem {
  [LOAD](doc, decoded) {
    const e = doc.expression(this.index);
    return decoded ? { text: text(e.text), span: e.span } : e;
  }
  get text() {
    return this[READ]().text;
  }
}

class DocumentToken extends DocumentItem {
  [LOAD](doc, decoded) {
    const t = doc.token(this.index);
    const span = { begin: t.begin, end: t.end, line: t.line, column: t.column, endLine: t.endLine, endColumn: t.endColumn };
    const bytes = doc.source(t.begin, t.end - t.begin);
    return { kind: t.kind, depth: t.depth, span, text: decoded ? text(bytes) : bytes };
  }
  get kind() {
    return this[READ]().kind;
  }
  get depth() {
    return this[READ]().depth;
  }
  get text() {
    return this[READ]().text;
  }
  [CLASSIFY]() {
    const { kind, span, text: piece } = this[READ]();
    return this[DOC]().classifyToken({ kind, begin: span.begin, end: span.end }, typeof piece !== "string");
  }
}

class DocumentDiagnostic extends DocumentItem {
  [LOAD](doc) {
    return doc.diagnostic(this.index, diagnosticItem);
  }
  get severity() {
    return this[READ]().severity;
  }
  get message() {
    return this[READ]().message;
  }
  get bytes() {
    return this[READ]().bytes;
  }
}
