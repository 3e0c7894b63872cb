// The vek package's declarations (index.js). Every call but init() needs
// the module loaded: `await init()` once, first. A text is a string when
// the source was one, and bytes (a Uint8Array) when it was bytes: T below.

/** A source: a string (taken as UTF-8) or bytes, exactly as `vek` reads them. */
export type Source = string | Uint8Array;

/** Where an item stands: byte offsets of its first byte and one past its
 * last; 1-based lines and columns (in bytes) of its first and last byte. */
export interface Span {
  readonly begin: number;
  readonly end: number;
  readonly line: number;
  readonly column: number;
  readonly endLine: number;
  readonly endColumn: number;
}

/** A top-level expression as `vek` prints it. */
export interface Expression<T extends Source = Source> {
  /** The rewritten text: decoded as UTF-8 (a byte that begins no whole
   * character is U+FFFD), or its bytes. */
  readonly text: T;
  readonly span: Span;
}

/** A token as an editor shows it. */
export interface Token<T extends Source = Source> {
  /** A value of TokenKind. */
  readonly kind: number;
  /** The depth before the token (below 0 after a ")" with no partner). */
  readonly depth: number;
  readonly span: Span;
  /** The token's text in its source (bytes: a view of the source given). */
  readonly text: T;
}

/** What vek-check reports. */
export interface Diagnostic {
  /** A value of Severity: 1 (an error, the gravest) to 4 (a hint). */
  readonly severity: number;
  readonly span: Span;
  readonly message: string;
  /** The message's bytes, exactly as the library made them. */
  readonly bytes: Uint8Array;
}

/** What an edit changed in a list: items [first, first + removed) of the
 * list before it are [first, first + added) of the list after it. */
export interface Change {
  readonly first: number;
  readonly removed: number;
  readonly added: number;
}

export interface DocumentChange {
  readonly expressions: Change;
  readonly tokens: Change;
  readonly diagnostics: Change;
}

/** A document's list, valid until the document's next edit (then every
 * read throws a VekError). */
export interface ItemList<T> extends Iterable<T> {
  readonly length: number;
  /** Item i (from the end when negative); undefined past either end. */
  at(i: number): T | undefined;
}

/** A document's item: valid until the document's next edit, `index` its
 * place in its list. */
export type Indexed<T> = T & { readonly index: number };

/** The names of vek_status, as VekError.status gives them. */
export type StatusName = "ok" | "io" | "type name" | "untyped" | "no memory" | "argument";

/** A failure of the library, or a refusal of what a call was given. */
export class VekError extends Error {
  /** The vek_status's name. */
  readonly status: StatusName;
  /** The vek_status's value. */
  readonly code: number;
  /** The byte offset the message names (0 when it names none). */
  readonly offset: number;
  /** The message's bytes, as the library made them. */
  readonly bytes: Uint8Array;
}

/** The values of vek_token_kind by name (filled by init()). */
export const TokenKind: Readonly<{
  open: number;
  close: number;
  name: number;
  string: number;
  character: number;
  array: number;
  literal: number;
}>;

/** The values of vek_severity by name (filled by init()). */
export const Severity: Readonly<{ error: number; warning: number; information: number; hint: number }>;

export interface InitOptions {
  /** The module's WebAssembly, for a page whose policy refuses the fetch
   * of the data: address the module holds it at. */
  wasmBinary?: ArrayBuffer | Uint8Array;
}

/** Loads the module, once; the other calls may be made once it resolves. */
export function init(options?: InitOptions): Promise<void>;

/** The library's version. */
export function version(): string;

export function tokenize<T extends Source>(source: T): Expression<Text<T>>[];
/** tokenize() of a file's bytes, read with Node's file system; a VekError
 * "io" with the message "PATH: reason" when it cannot be read. */
export function tokenizeFile(path: string): Expression<Uint8Array>[];
export function tokens<T extends Source>(source: T): Token<Text<T>>[];
export function diagnostics(source: Source): Diagnostic[];
/** The line vek-classify prints for a token: its text, or a literal
 * candidate of tokens() or of a Document (classified in its source); a
 * VekError when it fails. A string, or bytes for bytes. */
export function classify<T extends Source>(token: T | Token<T>): Text<T>;

/** string for a string, Uint8Array for any bytes. */
export type Text<T extends Source> = T extends string ? string : Uint8Array;

/** A source kept with its lists through edits (texts of T's kind). */
export class Document<T extends Source = Source> {
  constructor(source: T);
  readonly size: number;
  /** A copy of the source's bytes. */
  readonly source: Uint8Array;
  /** Replaces bytes [begin, end) with `replacement`. */
  edit(begin: number, end: number, replacement: Source): DocumentChange;
  readonly expressions: ItemList<Indexed<Expression<Text<T>>>>;
  readonly tokens: ItemList<Indexed<Token<Text<T>>>>;
  readonly diagnostics: ItemList<Indexed<Diagnostic>>;
  /** Frees the document's memory in the module; every read after it throws. */
  free(): void;
}
