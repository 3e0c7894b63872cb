// The TextMate grammar of editors/textmate, tokenized line by line by VS
// Code's own engine (vscode-textmate over vscode-oniguruma), held to the
// library's tokens (tokens_dump, over vek_tokens_new) on the sample, a
// table of hand cases and 1 MB of each generated kind. Lines are split as
// VS Code splits them (at "\r\n", "\r" and "\n"), and every byte of every
// token carries the scope of its kind:
//   ( and )               punctuation.section.parens.vek
//   a string literal      string.quoted.double.vek
//   a character literal   constant.character.vek
//   an array literal      meta.array.vek (the literals inside it their own)
//   a definition          variable.other.definition.vek (a candidate with a colon)
//   any other candidate   constant.numeric.vek
//   a name                none of these
// and meta.expression.vek exactly where the depth before it is not 0 (a
// parenthesis always). A theme gives each scope a colour of its own (the
// array a background, the expression italics), so that the engine's
// encoded tokens say which scopes hold: a line of a million nested
// parentheses has no scope list to walk.
//
// What a line-by-line grammar cannot know, by two rules:
// - The depth: the library counts the parentheses inside literals too, a
//   grammar only those outside. Where the literals before a token hold as
//   many ( as ), the library's depth is held; elsewhere the library's depth
//   less those literals' parentheses (the report counts those tokens).
// - A character literal whose middle byte is a line break: its first line
//   (the opening quote) shows as a candidate of its own, since the grammar
//   cannot see the next line; its closing quote shows as a character.
//   node grammar.test.js GRAMMAR SAMPLE TOKENS_DUMP GEN [EMULATOR...]
"use strict";

const fs = require("fs");
const os = require("os");
const path = require("path");
const { execFileSync } = require("child_process");

let textmate, oniguruma;
try {
  textmate = require("vscode-textmate");
  oniguruma = require("vscode-oniguruma");
} catch (e) {
  console.log(`skipped: no vscode-textmate or vscode-oniguruma (npm ci in ${__dirname})`);
  process.exit(77);
}

const [grammarPath, samplePath, dumpPath, genPath, ...emulator] = process.argv.slice(2);

// A program of this build (under the cross build's emulator, when there is one).
function run(program, args) {
  const [cmd, ...pre] = [...emulator, program];
  return execFileSync(cmd, [...pre, ...args], { maxBuffer: 1 << 30, encoding: "latin1" });
}

// The theme: a colour for each kind's scope; the array a background, the
// expression italics.
const kKindColours = {
  paren: ["punctuation.section.parens.vek", "#000010"],
  string: ["string.quoted.double.vek", "#000020"],
  character: ["constant.character.vek", "#000030"],
  definition: ["variable.other.definition.vek", "#000040"],
  literal: ["constant.numeric.vek", "#000050"],
};
const kArrayBackground = "#FFFF00";
const theme = {
  settings: [
    { settings: { foreground: "#000000", background: "#FFFFFF" } },
    ...Object.values(kKindColours).map(([scope, foreground]) => ({ scope, settings: { foreground } })),
    { scope: "meta.array.vek", settings: { background: kArrayBackground } },
    { scope: "meta.expression.vek", settings: { fontStyle: "italic" } },
  ],
};
// The encoded token's fields (vscode-textmate's EncodedTokenAttributes).
const fontStyleOf = (m) => (m & 0x7800) >>> 11;
const foregroundOf = (m) => (m & 0xff8000) >>> 15;
const backgroundOf = (m) => (m & 0xff000000) >>> 24;
const kItalic = 1;

// What the library's kind is shown as: the colour its bytes carry.
function kindShown(kind, text) {
  if (kind === "open" || kind === "close") return "paren";
  if (kind === "literal") return text.includes(":") ? "definition" : "literal";
  if (kind === "name") return "default";
  return kind; // string, character; an array is told by its background
}

// The hand cases: the rules and the traps, each a source of its own.
const kCases = [
  ["no escapes: parentheses inside literals", '(print "a\\"b")\n(x \'(\' [")"])\n(y)'],
  ["character literals", "''' '''' 'ab 'a'b a'b' '( ')' '\\t' '\\' '\\x' '\"' x"],
  ["candidates and definitions", "x:int :x a:b:c - .5 1.2.3 -x 1:x ab ]x ,"],
  ["words and strings glued", 'ab"cd"ef "x"y [1]z \'c\'"d"'],
  ["arrays", "(a[1] [1,2]x [[1],[2]] [1,(2)] [\"a)b\",']'] [a'(']b [x\"]\"] ]\n[1,2"],
  ["unmatched parentheses", ") a (b) ( c ) )) d (( e ( f"],
  ["literals over lines", '(a "b\n(c\n" d)\n[1,\n"x\ny",\n2] z\n(e)'],
  ["a character literal over a line break", "(a '\n'x '\nab ['\n'(] ['\n'('] q)\n'\n'"],
  ["line breaks: \\r\\n and a lone \\r", '(a b)\r\n(c "d\r\ne")\r\n(f\rg) \'\r\'h'],
  ["a zero byte ends the text, in a character literal", "(a '\0' b)"],
  ["a zero byte ends the text, in a word", "(ab\0:c)"],
  ["a zero byte ends the text, in a string", '(a "b\0c")'],
  ["bytes past ASCII", '(print "h\xc3\xa9llo" \xc3\xa9 x:\xc3\xa9)'],
  ["whitespace", "\t(a\t\tb)  \n\n  \t(c)"],
];

function check(label, file, grammar) {
  // Bytes as characters one to one, so that offsets are the library's.
  const text = fs.readFileSync(file, "latin1");
  const rows = run(dumpPath, [file]).split("\n").filter((l) => l !== "");
  const tokens = rows.map((row) => {
    const [b, e, kind, depth] = row.split(" ");
    return { begin: Number(b), end: Number(e), kind, depth: Number(depth) };
  });
  // The parentheses inside the literals before each token, net.
  let inLiterals = 0;
  let heldToGrammarCount = 0;
  for (const t of tokens) {
    t.shifted = t.depth - inLiterals;
    if (inLiterals !== 0) ++heldToGrammarCount;
    if (t.kind !== "open" && t.kind !== "close") {
      for (let i = t.begin; i < t.end; ++i) {
        inLiterals += text[i] === "(" ? 1 : text[i] === ")" ? -1 : 0;
      }
    }
  }

  const failures = [];
  const fail = (msg) => {
    if (failures.length < 20) failures.push(msg);
  };
  const breaks = /\r\n|\r|\n/g;
  let state = textmate.INITIAL;
  let next = 0; // the first token not yet ended before this line
  let lineNo = 0;
  for (let start = 0; start <= text.length; ) {
    breaks.lastIndex = start;
    const m = breaks.exec(text);
    const end = m ? m.index : text.length;
    ++lineNo;
    const r = grammar.tokenizeLine2(text.slice(start, end), state);
    state = r.ruleStack;
    const segs = r.tokens; // [startIndex, metadata, ...], relative to the line
    let s = 0;
    while (next < tokens.length && tokens[next].end <= start) ++next;
    for (let k = next; k < tokens.length && tokens[k].begin < end; ++k) {
      const t = tokens[k];
      const b = Math.max(t.begin, start);
      const e = Math.min(t.end, end);
      if (b >= e) continue;
      const tokenText = text.slice(t.begin, t.end);
      let kind = kindShown(t.kind, tokenText);
      if (t.kind === "character" && t.begin === b && e < t.end) kind = "literal"; // the rule above
      const paren = kind === "paren";
      const wantItalic = paren || t.shifted !== 0;
      while (s + 2 < segs.length && segs[s + 2] <= b - start) s += 2;
      for (let j = s; j < segs.length && segs[j] < e - start; j += 2) {
        const meta = segs[j + 1];
        const fg = colourKind[foregroundOf(meta)] || "?";
        const inArray = backgroundOf(meta) === arrayBackgroundId;
        const italic = (fontStyleOf(meta) & kItalic) !== 0;
        const problems = [];
        if (t.kind === "array" ? !inArray : inArray || fg !== kind) {
          problems.push(`${t.kind === "array" ? "array" : kind}, shown as ${fg}${inArray ? " in an array" : ""}`);
        }
        if (italic !== wantItalic) {
          problems.push(`${wantItalic ? "inside" : "outside"} an expression (depth ${t.depth}, ${t.shifted} counting the parentheses outside literals), shown ${italic ? "inside" : "outside"}`);
        }
        if (problems.length > 0) {
          const col = Math.max(segs[j], b - start) + 1;
          fail(`${label}:${lineNo}:${col}: ${JSON.stringify(tokenText.slice(0, 40))}: ${problems.join("; ")}`);
        }
      }
    }
    if (!m) break;
    start = m.index + m[0].length;
  }
  return { failures, tokens: tokens.length, heldToGrammarCount };
}

let colourKind, arrayBackgroundId;

async function main() {
  const wasm = fs.readFileSync(path.join(path.dirname(require.resolve("vscode-oniguruma")), "onig.wasm"));
  await oniguruma.loadWASM(wasm.buffer.slice(wasm.byteOffset, wasm.byteOffset + wasm.byteLength));
  const registry = new textmate.Registry({
    onigLib: Promise.resolve({
      createOnigScanner: (patterns) => new oniguruma.OnigScanner(patterns),
      createOnigString: (s) => new oniguruma.OnigString(s),
    }),
    loadGrammar: async (scopeName) =>
      scopeName === "source.vek"
        ? textmate.parseRawGrammar(fs.readFileSync(grammarPath, "utf8"), grammarPath)
        : null,
    theme,
  });
  const grammar = await registry.loadGrammar("source.vek");
  const colours = registry.getColorMap().map((c) => (c || "").toUpperCase());
  colourKind = { [colours.indexOf("#000000")]: "default" };
  for (const [kind, [, colour]] of Object.entries(kKindColours)) colourKind[colours.indexOf(colour)] = kind;
  arrayBackgroundId = colours.indexOf(kArrayBackground);

  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "vek-textmate-"));
  const sources = [["sample.vek", samplePath]];
  kCases.forEach(([name, source], i) => {
    const file = path.join(tmp, `case${i}.vek`);
    fs.writeFileSync(file, Buffer.from(source, "latin1"));
    sources.push([name, file]);
  });
  for (const kind of ["program", "spaces", "strings", "onebig", "deep"]) {
    const file = path.join(tmp, `${kind}.vek`);
    fs.writeFileSync(file, Buffer.from(run(genPath, [kind, "1000000", "1"]), "latin1"));
    sources.push([kind, file]);
  }
  let failed = 0;
  try {
    for (const [label, file] of sources) {
      const { failures, tokens, heldToGrammarCount } = check(label, file, grammar);
      const note = heldToGrammarCount ? `, ${heldToGrammarCount} held to the grammar's depth` : "";
      console.log(`${failures.length ? "FAIL" : "ok"}  ${label}: ${tokens} tokens${note}`);
      for (const f of failures) console.log(`  ${f}`);
      failed += failures.length ? 1 : 0;
    }
  } finally {
    fs.rmSync(tmp, { recursive: true, force: true });
  }
  console.log(`${sources.length - failed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
