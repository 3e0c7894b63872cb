// The package's own promises (index.js), beyond its results, which
// javascript_agrees holds to the native library's: the module loaded by
// init() alone; token kinds and severities named by their C values; a
// document's lists and items valid until its next edit and throwing after
// it (a failed edit leaves them valid), and after free(); what an edit says
// it changed; errors as VekError with the library's status, message and
// offset; files read through Node; and the module's memory given back by
// free(), and by the collector for a document dropped without it. Skipped
// (exit code 77) when the package is not built.
//   node --expose-gc api.mjs PACKAGE_DIR
import { existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { isDeepStrictEqual } from "node:util";

const packageDir = resolve(process.argv[2]);
if (!existsSync(join(packageDir, "vek-module.js"))) {
  console.log(`skipped: the JavaScript package is not built (no ${packageDir}/vek-module.js)`);
  process.exit(77);
}
const vek = await import(pathToFileURL(join(packageDir, "index.js")).href);
const { VekError, TokenKind, Severity, Document } = vek;

let passed = 0;
let failed = 0;
const check = (ok, what) => {
  if (ok) passed++;
  else {
    failed++;
    console.error(what);
  }
};
// What f throws: a VekError as {status, message, offset}, another error as
// its class and message, or "no error".
const thrown = (f) => {
  try {
    f();
  } catch (e) {
    if (e instanceof VekError) return { status: e.status, message: e.message, offset: e.offset };
    return `${e.constructor.name}: ${e.message}`;
  }
  return "no error";
};
const shown = (x) => JSON.stringify(x);

// --- Before init() and at it ----------------------------------------------------

for (const [what, call] of [
  ["tokenize", () => vek.tokenize("(a)")],
  ["a document", () => new Document("(a)")],
  ["classify", () => vek.classify("1")],
]) {
  const got = thrown(call);
  check(typeof got === "string" && /init\(\)/.test(got), `${what} before init(): ${shown(got)}`);
}
const loading = vek.init();
check(vek.init() === loading, "a second init() while the first loads is not the same promise");
await loading;
check(Object.isFrozen(TokenKind) && Object.isFrozen(Severity), "the named values can be changed");

// --- Kinds and severities ---------------------------------------------------------

const KINDS = [
  ["(", "open"],
  [")", "close"],
  ["abc", "name"],
  ['"s"', "string"],
  ["'c'", "character"],
  ["[1,2]", "array"],
  ["12", "literal"],
  ["x:i32", "literal"],
];
for (const [text, name] of KINDS) {
  const [t] = vek.tokens(text);
  check(t && t.kind === TokenKind[name] && t.text === text, `${text}: kind ${t && t.kind}, not TokenKind.${name}`);
}
const SEVERITIES = [
  ["(let x:int 5)", "error"],
  ["(open", "warning"],
  ['("(")', "information"],
  ["word", "hint"],
];
for (const [text, name] of SEVERITIES) {
  const severities = vek.diagnostics(text).map((d) => d.severity);
  check(severities.includes(Severity[name]), `${text}: severities ${severities}, no Severity.${name}`);
}
check(
  isDeepStrictEqual(Object.values(Severity).sort(), [1, 2, 3, 4]),
  `severities ${shown(Severity)}, not 1 to 4`,
);

// --- Texts: strings of a string, bytes of bytes ----------------------------------

{
  const bytes = Buffer.from([0x28, 0x61, 0x20, 0xff, 0x20, 0xc3, 0xa9, 0x20, 0x22, 0xc3, 0xa9, 0x22, 0x29]); // (a \xff é "é")
  const string = "(a \u00e9 \"\u00e9\")";
  const t = vek.tokens(bytes);
  check(t[2].text instanceof Uint8Array && t[2].text[0] === 0xff && t[3].text.buffer === bytes.buffer, "a token's text of bytes is not a view of them");
  check(t[0].depth === 0 && t[1].depth === 1, "the depths before a token");
  const s = vek.tokens(string);
  check(isDeepStrictEqual(s.map((x) => x.text), ["(", "a", "\u00e9", '"\u00e9"', ")"]), `tokens' texts of a string: ${shown(s)}`);
  check(s[2].span.end - s[2].span.begin === 2, "a token's span does not count bytes");
  // A string literal's character is rewritten a byte to a character literal.
  const [e] = vek.tokenize(string);
  check(e.text === "(a \u00e9 ['\ufffd','\ufffd'])", `an expression's text of a string: ${e.text}`);
  const [b] = vek.tokenize(bytes);
  check(Buffer.from(b.text).equals(Buffer.from("(a \xff \xc3\xa9 ['\xc3','\xa9'])", "latin1")), `an expression's text of bytes: ${b.text}`);
  check(Buffer.from(vek.classify(t[4])).toString("latin1") === "arr [char '\xc3', char '\xa9']", "a token of bytes classified");
  check(vek.classify(s[3]) === "arr [char '\ufffd', char '\ufffd']", `a token of a string classified: ${vek.classify(s[3])}`);
}

// --- Errors -----------------------------------------------------------------------

const source = "(let x:int [1, 2] 'ab')";
const candidates = vek.tokens(source).filter((t) => t.kind >= TokenKind.string);
const ERRORS = [
  ["a definition's type", () => vek.classify("x:int"), { status: "type name", message: "int is not a valid data type", offset: 2 }],
  ["a token of a source", () => vek.classify(candidates[0]), { status: "type name", message: "int is not a valid data type", offset: 7 }],
  ["an array's element", () => vek.classify(candidates[1]), { status: "untyped", message: "data  2 could not be typed", offset: 14 }],
  ["a name", () => vek.classify(vek.tokens("(abc)")[1]), "argument"],
  ["a number", () => vek.classify(5), "argument"],
  ["a token with no text", () => vek.classify({ kind: 6, span: { begin: 0, end: 1 } }), "argument"],
  ["a token whose text is not its span's", () => vek.classify({ ...candidates[0], text: "x:i32 " }), "argument"],
  ["a token of no kind", () => vek.classify({ ...candidates[0], kind: "float" }), "argument"],
  ["a source of numbers", () => vek.tokenize([40, 41]), "argument"],
  ["a source of nothing", () => vek.diagnostics(undefined), "argument"],
  ["a path that is no string", () => vek.tokenizeFile(Buffer.from("x")), "argument"],
];
for (const [what, call, expected] of ERRORS) {
  const got = thrown(call);
  const ok = typeof expected === "string" ? got.status === expected : isDeepStrictEqual(got, expected);
  check(ok, `${what}: ${shown(got)}, not ${shown(expected)}`);
}
check(vek.classify("[1,2]") === "arr [i64 1, i64 2]", `[1,2]: ${vek.classify("[1,2]")}`);
check(Buffer.from(vek.classify(Buffer.from("'c'"))).toString() === "char 'c'", "a classification of bytes");

// --- Files --------------------------------------------------------------------------

{
  const dir = mkdtempSync(join(tmpdir(), "vek-files-"));
  try {
    const file = join(dir, "a.vek");
    const bytes = Buffer.from('(print "a\u00e9")\n(x\0y) (z)');
    writeFileSync(file, bytes);
    check(isDeepStrictEqual(vek.tokenizeFile(file), vek.tokenize(bytes)), "a file does not tokenize as its bytes do");
    const missing = join(dir, "missing.vek");
    const FILES = [
      [missing, `${missing}: no such file or directory`],
      [dir, new RegExp(`^${dir}: \\S`)],
    ];
    for (const [path, message] of FILES) {
      const got = thrown(() => vek.tokenizeFile(path));
      const ok = got.status === "io" && got.offset === 0 && (typeof message === "string" ? got.message === message : message.test(got.message));
      check(ok, `${path}: ${shown(got)}`);
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// --- A document's lists and items through edits ----------------------------------

const STALE = "a document's list or item read after the document's next edit";
const FREED = "the document has been freed";
const staleness = (f) => thrown(f).message;
{
  const doc = new Document("(add 1 2)\n(print \"hi\") x:int");
  const lists = { expressions: doc.expressions, tokens: doc.tokens, diagnostics: doc.diagnostics };
  // Items read before the edit, and items made before it but not read.
  const read = { expression: doc.expressions.at(0), token: doc.tokens.at(1), diagnostic: doc.diagnostics.at(0) };
  check(read.token.text === "add" && read.expression.text === "(add 1 2)", "a document's texts of a string");
  void read.expression.text, read.token.kind, read.diagnostic.message;
  const unread = { expression: doc.expressions.at(-1), token: doc.tokens.at(-1), diagnostic: doc.diagnostics.at(-1) };
  const iterator = doc.tokens[Symbol.iterator]();
  iterator.next();

  // A failed edit changes nothing: all still read.
  const refused = thrown(() => doc.edit(100, 101, "x"));
  check(refused.status === "argument", `an edit past the end: ${shown(refused)}`);
  check(read.token.kind === TokenKind.name && lists.tokens.length === 10, "a failed edit made the lists invalid");

  doc.edit(18, 20, "hello");
  const READS = [
    ...Object.entries(lists).flatMap(([name, list]) => [
      [`the ${name}' length`, () => list.length],
      [`${name}.at(0)`, () => list.at(0)],
    ]),
    ["an expression read before", () => read.expression.text],
    ["an expression's span read before", () => read.expression.span],
    ["a token read before", () => read.token.kind],
    ["a token's span read before", () => read.token.span],
    ["a token classified", () => vek.classify(read.token)],
    ["a diagnostic read before", () => read.diagnostic.message],
    ["an expression not read", () => unread.expression.span],
    ["a token not read", () => unread.token.text],
    ["a diagnostic not read", () => unread.diagnostic.severity],
    ["an iteration", () => iterator.next()],
  ];
  for (const [what, call] of READS) check(staleness(call) === STALE, `${what} after an edit: ${shown(thrown(call))}`);
  // What is read after the edit is the document's as it is now.
  const now = [...doc.expressions].map((e) => e.text);
  check(isDeepStrictEqual(now, ["(add 1 2)", " ", "(print ['h','e','l','l','o'])", " ", "x", ":", "i", "n", "t"]), `after the edit: ${now}`);
  check(vek.classify(doc.tokens.at(-3)) === "arr [char 'h', char 'e', char 'l', char 'l', char 'o']", "a document's token classified");
  const bad = thrown(() => vek.classify(doc.tokens.at(-1)));
  check(bad.status === "type name" && bad.offset === 28, `a document's token's error: ${shown(bad)}`);
  check(doc.tokens.at(99) === undefined && doc.tokens.at(-99) === undefined, "an index past the list");

  const kept = doc.tokens.at(0);
  doc.free();
  doc.free();
  const FREES = [
    ["its size", () => doc.size],
    ["its source", () => doc.source],
    ["an edit", () => doc.edit(0, 0, "x")],
    ["its tokens", () => doc.tokens],
    ["a token of it", () => kept.kind],
  ];
  for (const [what, call] of FREES) check(staleness(call) === FREED, `${what} after free(): ${shown(thrown(call))}`);
}

// What an edit says it changed: the items outside it are as they were,
// those after the edit's bytes moved by its growth (an item's last two
// fields are its span's offsets).
{
  let text = "(let a:i64 1) (print [1,2] \"s\") ) (b 'c'";
  const doc = new Document(text);
  const EDITS = [
    [5, 6, "b"],
    [15, 20, "say"],
    [0, 0, "(x:int) "],
    [30, 31, '"'],
    [3, 3, ")"],
    [text.length, text.length, ")"],
  ];
  const snapshot = () => ({
    expressions: [...doc.expressions].map((e) => [e.text, e.span.begin, e.span.end]),
    tokens: [...doc.tokens].map((t) => [t.kind, t.depth, t.text, t.span.begin, t.span.end]),
    diagnostics: [...doc.diagnostics].map((d) => [d.severity, d.message, d.span.begin, d.span.end]),
  });
  let before = snapshot();
  for (const [begin, end, replacement] of EDITS) {
    const change = doc.edit(begin, end, replacement);
    text = text.slice(0, begin) + replacement + text.slice(end);
    const after = snapshot();
    const delta = replacement.length - (end - begin);
    const moved = (x) => (x.at(-2) >= end ? x.map((v, k) => (k >= x.length - 2 ? v + delta : v)) : x);
    for (const name of ["expressions", "tokens", "diagnostics"]) {
      const { first, removed, added } = change[name];
      const ok =
        before[name].length - removed === after[name].length - added &&
        isDeepStrictEqual(before[name].slice(0, first), after[name].slice(0, first)) &&
        isDeepStrictEqual(before[name].slice(first + removed).map(moved), after[name].slice(first + added));
      check(ok, `${name} after the edit [${begin}, ${end}) <- ${shown(replacement)}: ${shown(change[name])} is not what changed`);
    }
    check(Buffer.from(doc.source).toString() === text && doc.size === text.length, "the document's source after an edit");
    before = after;
  }
  doc.free();
}

// --- The module's memory, given back ---------------------------------------------
// A document of 32 MB holds about three times that in the module, whose
// memory stops at 4 GiB: 64 of them would run out of it if any were kept.

const big = Buffer.alloc(32 << 20, 0x20);
const many = async (what, drop) => {
  try {
    for (let i = 0; i < 64; i++) {
      const doc = new Document(big);
      await drop(doc, i);
    }
    passed++;
  } catch (e) {
    check(false, `${what}: ${e instanceof VekError ? e.message : e.stack}`);
  }
};
await many("documents freed", (doc) => doc.free());
if (typeof globalThis.gc !== "function") check(false, "run with --expose-gc: the collector's freeing is not tried");
else {
  await many("documents dropped", async (doc, i) => {
    if (i % 4 !== 3) return;
    globalThis.gc();
    // The registry's callbacks run after the collection, as tasks.
    await new Promise((done) => setTimeout(done, 0));
  });
}

console.log(`${passed} passed, ${failed} failed`);
process.exitCode = failed === 0 ? 0 : 1;
