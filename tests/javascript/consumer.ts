// A typed program over the vek package, checked by tsc --noEmit against
// the installed package's declarations (install.mjs types): every call
// with the types it is given and gives, and the misuses the declarations
// refuse (each @ts-expect-error fails the check when the line compiles).
import {
  init,
  version,
  tokenize,
  tokenizeFile,
  tokens,
  diagnostics,
  classify,
  Document,
  VekError,
  TokenKind,
  Severity,
} from "vek";
import type { Expression, Token, Diagnostic, DocumentChange, Span, ItemList, StatusName, Source } from "vek";

export async function main(path: string): Promise<number> {
  await init();
  const v: string = version();
  const lines: Expression<string>[] = tokenize("(add 1 2)");
  const fromBytes: Expression<Uint8Array>[] = tokenize(new Uint8Array([40, 41]));
  const fromFile: Expression<Uint8Array>[] = tokenizeFile(path);
  const span: Span = lines[0].span;
  const where: number = span.begin + span.end + span.line + span.column + span.endLine + span.endColumn;
  const text: string = lines[0].text;
  const bytes: Uint8Array = fromBytes[0].text;
  const either: Source = Math.random() < 0.5 ? "(a)" : bytes;
  const mixed: (string | Uint8Array)[] = tokenize(either).map((e) => e.text);

  const list: Token<string>[] = tokens("(let x:int 5)");
  const candidates = list.filter((t) => t.kind >= TokenKind.string);
  const depth: number = list[0].depth;
  const found: Diagnostic[] = diagnostics("(let x:int 5)");
  const errors = found.filter((d) => d.severity === Severity.error).map((d) => d.message);
  const messageBytes: Uint8Array = found[0].bytes;

  let value: string = classify("[1,2.5,'c']");
  const raw: Uint8Array = classify(tokens(new Uint8Array([49]))[0]);
  try {
    value = classify(candidates[0]);
  } catch (e) {
    if (!(e instanceof VekError)) throw e;
    const status: StatusName = e.status;
    const at: number = e.offset + e.code;
    value = `${status} at ${at}: ${e.message}`;
  }

  const doc = new Document("(add 1 2)\n(print \"hi\")");
  const held = new Document(new Uint8Array([40, 41]));
  try {
    const change: DocumentChange = doc.edit(18, 20, "hello");
    const moved: number = change.expressions.first + change.tokens.removed + change.diagnostics.added;
    const kept: ItemList<Token<string>> = doc.tokens;
    const first: Token<string> | undefined = kept.at(0);
    const index: number | undefined = doc.expressions.at(-1)?.index;
    for (const d of doc.diagnostics) errors.push(d.message);
    const all: Expression<string>[] = [...doc.expressions];
    const size: number = doc.size + doc.source.length;
    const heldBytes: Uint8Array | undefined = held.tokens.at(0)?.text;
    if (first) value = classify(first);
    return v.length + fromBytes.length + fromFile.length + where + text.length + bytes.length + depth +
      mixed.length + messageBytes.length + raw.length + moved + (index ?? 0) + all.length + size +
      (heldBytes?.length ?? 0) + errors.length + value.length;
  } finally {
    doc.free();
    held.free();
  }
}

export function misuses(doc: Document<string>): void {
  // @ts-expect-error: a source is a string or bytes
  tokenize(5);
  // @ts-expect-error: a path is a string
  tokenizeFile(new Uint8Array(1));
  // @ts-expect-error: classify takes a token, not a diagnostic
  classify(diagnostics("x")[0]);
  // @ts-expect-error: a document's list is read with at(), not by index
  doc.tokens[0];
  // @ts-expect-error: an edit names its range
  doc.edit("x");
  // @ts-expect-error: the token kinds are the library's, not changed
  TokenKind.string = 9;
  // @ts-expect-error: a span's fields are read, not written
  tokenize("x")[0].span.begin = 1;
  // @ts-expect-error: the classification of bytes is bytes
  const wrong: string = classify(new Uint8Array([49]));
  // @ts-expect-error: a document of a string has texts that are strings
  const texts: Uint8Array | undefined = doc.expressions.at(0)?.text;
  void wrong, texts;
}
