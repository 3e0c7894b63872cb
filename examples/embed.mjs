// Tokenizes a source, classifies two tokens and edits a document through
// the vek package: `await init()` loads the module once, and every call
// after it is synchronous. Failures are thrown as VekError.
import { init, tokenize, tokens, classify, Document, VekError, TokenKind } from "vek";

await init();
for (const e of tokenize('(print "hi")\n(add 1 2)')) {
  const s = e.span;
  console.log(`${s.line}:${s.column}-${s.endLine}:${s.endColumn} ${e.text}`);
}
try {
  classify("x:int");
} catch (e) {
  if (!(e instanceof VekError)) throw e;
  console.log(`at ${e.offset}: ${e.message}`);
}
const array = tokens("(print [1,2.5,'c'])").find((t) => t.kind === TokenKind.array);
console.log(classify(array));

// "hi" becomes "hello": the expressions before it stay as they were. The
// document's lists and items hold until its next edit; free() frees it.
const doc = new Document('(add 1 2)\n(print "hi")');
const { first, removed, added } = doc.edit(18, 20, "hello").expressions;
console.log(`expressions ${first} to ${first + removed} replaced by ${added}`);
for (const e of doc.expressions) console.log(`${e.span.line}:${e.span.column} ${e.text}`);
doc.free();
