// The playground in a real browser (Debian's chromium, headless), as a
// newcomer uses it: typing a program and seeing its lines and tokens, a
// trap and its diagnostic in place, what vek-classify says of a token, a
// file's bytes kept exactly, an edit in the middle of a megabyte, Tab,
// undo and redo, a line of 160 KB, the labels of what is shown, the counts,
// a list of diagnostics bounded to the gravest thousand, the bytes vek
// prints, a link that carries the program, and the page opened from
// file://. Nothing is fetched but the page itself, and nothing is logged
// as an error. A screenshot is kept in VEK_ARTIFACTS.
//   VEK_SITE=... VEK_ARTIFACTS=... node --test page.test.js
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { pathToFileURL } = require("node:url");
const { serve, browse, open, program, caretAt } = require("./harness.js");

const site = path.resolve(process.env.VEK_SITE || "../../build/wasm/playground/site");
const artifacts = path.resolve(process.env.VEK_ARTIFACTS || "../../build/wasm/playground-artifacts");

let server;
let session;
test.before(async () => {
  server = await serve(site);
  session = await browse(server.url);
});
test.after(async () => {
  await session.browser.close();
  await server.close();
  assert.deepEqual(session.refused, [], "the page fetched from elsewhere");
});

// The rows a list draws: its place and the rest, for each.
const rows = (page, id) =>
  page.$$eval(`#${id} .row`, (list) =>
    list.map((r) => ({ place: r.querySelector(".place")?.textContent, text: r.textContent })),
  );
// A line of spaces alone is drawn as middle dots.
const linesOf = async (page) =>
  (await rows(page, "lines")).map((r) => r.text.slice(r.place.length).replace(/^·+$/, (s) => " ".repeat(s.length)));

async function typeInto(page, text) {
  await page.focus("#source");
  await page.keyboard.press("Control+A");
  await page.keyboard.press("Delete");
  await page.keyboard.type(text);
}

test("a program typed shows the lines vek prints and its tokens, coloured by kind", async () => {
  const { page, errors } = await open(session.context, server.url);
  await typeInto(page, '(add 1 2)\n(print "hi" \'c\' [1,2] x:i64)');
  assert.deepEqual(await linesOf(page), ["(add 1 2)", " ", "(print ['h','i'] 'c' [1,2] x:i64)"]);
  const tokens = await page.$$eval("#tokens .row", (list) =>
    list.map((r) => [r.querySelector(".kind").textContent, r.lastChild.textContent, r.lastChild.className]),
  );
  for (const expected of [
    ["name", "add", "k-name"],
    ["number", "1", "k-number"],
    ["string", '"hi"', "k-string"],
    ["character", "'c'", "k-character"],
    ["array", "[1,2]", "k-array"],
    ["definition", "x:i64", "k-definition"],
  ]) {
    assert.ok(tokens.some((t) => t.join() === expected.join()), `no token ${expected}`);
  }
  // The editor colours the same tokens.
  const coloured = await page.$$eval("#overlay span", (list) => list.map((s) => [s.className, s.textContent]));
  assert.ok(coloured.some(([c, t]) => c.includes("k-string") && t === '"hi"'));
  assert.ok(coloured.some(([c, t]) => c.includes("k-definition") && t === "x:i64"));
  // Hovering a line shows its span in the source.
  await page.hover("#lines .row:nth-child(3)");
  const hovered = await page.$$eval("#overlay .hover", (list) => list.map((s) => s.textContent).join(""));
  assert.equal(hovered, "(print \"hi\" 'c' [1,2] x:i64)");
  assert.match(await page.getAttribute("#lines .row:nth-child(3)", "title"), /2:1–2:28/);
  assert.deepEqual(errors, []);
  await page.close();
});

test("x:int is underlined where it fails, listed with its place, and classified on a click", async () => {
  const { page } = await open(session.context, server.url);
  await typeInto(page, "(add 1 2)\n(let x:int 5)");
  const diagnostics = await rows(page, "diagnostics");
  assert.deepEqual(diagnostics.map((d) => d.text), ["2:8errorint is not a valid data type"]);
  const underlined = await page.$$eval("#overlay .d-error", (list) => list.map((s) => s.textContent));
  assert.deepEqual(underlined, ["int"]);
  // Under the "int" of the second line, where the textarea has it.
  const box = await page.locator("#overlay .d-error").boundingBox();
  const expected = await page.evaluate(() => {
    const ta = document.getElementById("source");
    const probe = document.createElement("span");
    probe.textContent = "(let x:";
    probe.style.font = getComputedStyle(ta).font;
    probe.style.whiteSpace = "pre";
    probe.style.position = "absolute";
    document.body.append(probe);
    const width = probe.getBoundingClientRect().width;
    probe.remove();
    const r = ta.getBoundingClientRect();
    return { x: r.left + 8 + width, y: r.top + 4 + 18 };
  });
  assert.ok(Math.abs(box.x - expected.x) < 2 && Math.abs(box.y - expected.y) < 2, JSON.stringify({ box, expected }));
  await page.click("#tokens .row:has-text('x:int')");
  assert.equal(
    await page.textContent("#classified"),
    "int is not a valid data type\nerror occured, bringing down the program (at 2:8)",
  );
  await page.click("#tokens .row:has-text('add')");
  assert.equal(await page.textContent("#classified"), "data add could not be typed\nerror occured, bringing down the program");
  await page.click("#tokens .row >> text='1'");
  assert.equal(await page.textContent("#classified"), "i64 1");
  fs.mkdirSync(artifacts, { recursive: true });
  await page.screenshot({ path: path.join(artifacts, "playground.png") });
  await page.close();
});

test("a file's bytes are what the page tokenizes and keeps, carriage returns, zero bytes and all", async () => {
  const { page } = await open(session.context, server.url);
  const bytes = Buffer.from([...Buffer.from('(a\r\n"\xff"'), 0xff, ...Buffer.from(")\r\n(b)\0(c)")]);
  await page.setInputFiles("#file", { name: "odd.vek", mimeType: "text/plain", buffer: bytes });
  await page.waitForFunction(() => document.getElementById("encoding").textContent.includes("odd.vek"));
  assert.match(await page.textContent("#encoding"), /not UTF-8/);
  // vek stops at the zero byte: (c) is not printed.
  const lines = await linesOf(page);
  assert.equal(lines.at(-1), "(b)");
  // Typing at the end keeps every byte before it.
  await page.focus("#source");
  await page.keyboard.press("Control+End");
  await page.keyboard.type("x");
  const kept = await page.evaluate(() => Array.from(window.vekPlayground.model().doc.source()));
  assert.deepEqual(kept, [...bytes, 0x78]);
  await page.close();
});

test("an edit in the middle of a megabyte is followed by every view, which draw only what is in view", async () => {
  const { page } = await open(session.context, server.url);
  const big = program(1 << 20);
  await page.setInputFiles("#file", { name: "big.vek", mimeType: "text/plain", buffer: big });
  await page.waitForFunction(() => document.getElementById("encoding").textContent.includes("big.vek"));
  const middle = big.indexOf("\n(define", big.length >> 1) + 1;
  await caretAt(page, middle);
  await page.keyboard.type("(new 42)\n");
  assert.ok((await linesOf(page)).includes("(new 42)"), "the lines do not show the edit");
  const tokens = await rows(page, "tokens");
  assert.ok(tokens.some((t) => t.text.endsWith("name" + "new")), "the tokens do not show the edit");
  const after = await page.evaluate(() => window.vekPlayground.model().doc.source());
  const expected = Buffer.concat([big.subarray(0, middle), Buffer.from("(new 42)\n"), big.subarray(middle)]);
  assert.ok(Buffer.from(Object.values(after)).equals(expected), "the document is not the source edited");
  // Scrolled anywhere, the text area holds the lines in view, under their
  // highlighting.
  for (const fraction of [0.1, 0.73, 0.35, 1]) {
    const misplaced = await page.evaluate(async (fraction) => {
      const editor = document.getElementById("editor");
      editor.scrollTop = fraction * (editor.scrollHeight - editor.clientHeight);
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
      const ta = document.getElementById("source");
      const rows = [...document.querySelectorAll("#overlay .row")];
      const lines = ta.value.split("\n");
      const top = ta.offsetTop;
      const held = rows.map((row) => {
        const y = document.getElementById("overlay").offsetTop + row.offsetTop;
        return [lines[Math.round((y - top) / 18)], row.textContent];
      });
      // The rows in view are all in the text area, and each is its line.
      return held.filter(([line, drawn]) => line !== drawn).length + (held.length < 20 ? 1000 : 0);
    }, fraction);
    assert.equal(misplaced, 0, `${misplaced} lines stand apart from their highlighting at ${fraction}`);
  }
  // The end of the source, which the editor's window did not hold.
  await page.keyboard.press("Control+End");
  await page.keyboard.type("(end)");
  const tail = await page.evaluate(() => {
    const doc = window.vekPlayground.model().doc;
    return Array.from(doc.source(doc.size - 5, 5));
  });
  assert.equal(String.fromCharCode(...tail), "(end)");
  assert.equal((await linesOf(page)).at(-1), "(end)");
  // Undone, both edits are taken back where they were, the one out of view
  // too, and the views follow.
  await page.keyboard.press("Control+Z");
  await page.keyboard.press("Control+Z");
  const undone = await page.evaluate(() => window.vekPlayground.model().doc.source());
  assert.ok(Buffer.from(Object.values(undone)).equals(big), "the document is not the source as it was");
  assert.ok(!(await linesOf(page)).includes("(new 42)"), "the lines still show the edit");
  // The text area holds the source again, around the place of the edit.
  const held = await page.inputValue("#source");
  assert.ok(big.toString().includes(held), "the text area holds what the source does not");
  assert.ok(held.includes(big.subarray(middle - 40, middle + 40).toString()), "the text area is not where the edit was");
  assert.equal(await page.evaluate(() => window.vekPlayground.model().lineCount), big.toString().split("\n").length);
  for (const id of ["lines", "tokens", "diagnostics", "overlay"]) {
    const drawn = await page.$$eval(`#${id} .row`, (l) => l.length);
    assert.ok(drawn < 100, `${id} draws ${drawn} rows`);
  }
  await page.close();
});

// The source's bytes as the page's document holds them, as text.
const sourceOf = (page) =>
  page.evaluate(() => String.fromCharCode(...window.vekPlayground.model().doc.source()));
// The next frame drawn.
const painted = (page) =>
  page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));

test("Tab types a tab, and the key the page names moves the focus on", async () => {
  const { page } = await open(session.context, server.url);
  await typeInto(page, "(a");
  await page.keyboard.press("Tab");
  await page.keyboard.type("b)");
  assert.equal(await page.inputValue("#source"), "(a\tb)");
  assert.deepEqual(await linesOf(page), ["(a b)"]);
  assert.equal(await page.evaluate(() => document.activeElement.id), "source");
  // The page says how to leave: Escape, then Tab.
  assert.match(await page.textContent("#tab-hint"), /Esc.*Tab/);
  await page.keyboard.press("Escape");
  await page.keyboard.press("Tab");
  assert.notEqual(await page.evaluate(() => document.activeElement.id), "source");
  assert.equal(await page.inputValue("#source"), "(a\tb)");
  await page.close();
});

test("undo and redo take back a typed run at a time, and every view follows", async () => {
  const { page } = await open(session.context, server.url);
  const sample = await page.inputValue("#source");
  // Selecting all and deleting is one step, the typing after it another,
  // the Tab a third.
  await typeInto(page, "(add 1");
  await page.keyboard.press("Tab");
  await page.keyboard.type("2)\n(print 3)");
  const steps = [
    ["Control+Z", "(add 1\t"],
    ["Control+Z", "(add 1"],
    ["Control+Z", ""],
    ["Control+Z", sample],
    ["Control+Z", sample], // nothing more to take back
    ["Control+Shift+Z", ""],
    ["Control+Y", "(add 1"],
    ["Control+Y", "(add 1\t"],
    ["Control+Y", "(add 1\t2)\n(print 3)"],
    ["Control+Y", "(add 1\t2)\n(print 3)"],
  ];
  for (const [key, expected] of steps) {
    await page.keyboard.press(key);
    assert.equal(await page.inputValue("#source"), expected, `after ${key}`);
    assert.equal(await sourceOf(page), expected, `the document after ${key}`);
  }
  assert.deepEqual(await linesOf(page), ["(add 1 2)", " ", "(print 3)"]);
  const tokens = await rows(page, "tokens");
  assert.ok(tokens.some((t) => t.text.endsWith("number" + "3")), "the tokens do not follow the redo");
  // A typed run ends where the caret moves, even when it comes back: the
  // typing after it is a step of its own, and so is a deletion run.
  await page.keyboard.press("ArrowLeft");
  await page.keyboard.type("9");
  await page.keyboard.press("ArrowRight");
  await page.keyboard.press("ArrowLeft");
  await page.keyboard.type("8");
  await page.keyboard.press("Backspace");
  await page.keyboard.press("Backspace");
  assert.equal(await page.inputValue("#source"), "(add 1\t2)\n(print 3)");
  for (const expected of ["(print 398)", "(print 39)", "(print 3)"]) {
    await page.keyboard.press("Control+Z");
    assert.equal(await page.inputValue("#source"), `(add 1\t2)\n${expected}`);
  }
  // Typing after an undo goes on from there, and leaves nothing to redo.
  await page.keyboard.type("x");
  await page.keyboard.press("Control+Y");
  assert.equal(await sourceOf(page), "(add 1\t2)\n(print 3x)");
  // A paste is a step of its own, and the typing after it another.
  await page.keyboard.press("Shift+ArrowLeft");
  await page.keyboard.press("Control+C");
  await page.keyboard.press("End");
  await page.keyboard.press("Control+V");
  await page.keyboard.type("y");
  assert.equal(await sourceOf(page), "(add 1\t2)\n(print 3x)xy");
  for (const expected of ["(print 3x)x", "(print 3x)"]) {
    await page.keyboard.press("Control+Z");
    assert.equal(await sourceOf(page), `(add 1\t2)\n${expected}`);
  }
  await page.close();
});

test("a line of 160 KB is drawn where it is in view, at its end as at its start", async () => {
  const { page } = await open(session.context, server.url);
  const words = [];
  for (let i = 0, n = 0; n < 160 * 1024; i++) {
    words.push(i % 97 === 0 ? `\t"w${i}"` : `w${i}`);
    n += words.at(-1).length + 1;
  }
  const long = `(print ${words.join(" ")} last)`;
  const source = `(define a:i64 1)\n${long}\n(add 1 2)\n`;
  await page.setInputFiles("#file", { name: "long.vek", mimeType: "text/plain", buffer: Buffer.from(source) });
  await page.waitForFunction(() => document.getElementById("encoding").textContent.includes("long.vek"));
  // The text drawn in view in the row of line 2, its place, and where the
  // text area has the end of the line: its padding, and the line's width.
  const drawn = (line) =>
    page.evaluate(
      ([line, long]) => {
        const editor = document.getElementById("editor");
        const ta = document.getElementById("source");
        const view = editor.getBoundingClientRect();
        const overlay = document.getElementById("overlay");
        const row = overlay.querySelectorAll(".row")[line - 1 - Math.round(overlay.offsetTop / 18)];
        const seen = [];
        const walker = document.createTreeWalker(row, NodeFilter.SHOW_TEXT);
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
          const range = document.createRange();
          range.selectNodeContents(node);
          const r = range.getBoundingClientRect();
          if (r.right > view.left && r.left < view.right) {
            seen.push({ text: node.textContent, right: r.right, left: r.left, kind: node.parentNode.className });
          }
        }
        const probe = document.createElement("span");
        probe.textContent = long;
        probe.style.font = getComputedStyle(ta).font;
        probe.style.whiteSpace = "pre";
        probe.style.tabSize = "8";
        probe.style.position = "absolute";
        document.body.append(probe);
        const width = probe.getBoundingClientRect().width;
        probe.remove();
        return {
          text: seen.map((s) => s.text).join(""),
          kinds: seen.map((s) => `${s.kind} ${s.text}`),
          right: seen.length ? seen.at(-1).right : null,
          left: seen.length ? seen[0].left : null,
          end: ta.getBoundingClientRect().left + 8 + width,
          start: ta.getBoundingClientRect().left + 8,
          rowTop: row.getBoundingClientRect().top - view.top,
        };
      },
      [line, long],
    );
  await caretAt(page, source.indexOf("\n") + 1);
  await page.keyboard.press("End");
  await painted(page);
  let at = await drawn(2);
  assert.ok(at.text.endsWith(long.slice(-40)), `the end of the line is not drawn: ${JSON.stringify(at.text.slice(-60))}`);
  assert.ok(Math.abs(at.right - at.end) < 2, `the line's end is drawn at ${at.right}, the text area has it at ${at.end}`);
  assert.ok(
    at.kinds.includes("k-name last") && at.kinds.some((k) => /^k-paren\b.* \)$/.test(k)),
    `the end of the line is not highlighted: ${at.kinds.slice(-4)}`,
  );
  // Typed there, a word shows at once, highlighted.
  await page.keyboard.type(" more");
  await painted(page);
  at = await drawn(2);
  assert.ok(at.text.endsWith("last) more"), JSON.stringify(at.text.slice(-60)));
  await page.keyboard.press("Control+Z");
  // Control+Home takes the view back to the start, which is drawn.
  await page.keyboard.press("Control+Home");
  await painted(page);
  at = await drawn(2);
  assert.ok(at.text.startsWith(long.slice(0, 40)), `the start of the line is not drawn: ${JSON.stringify(at.text.slice(0, 60))}`);
  assert.ok(Math.abs(at.left - at.start) < 2, `the line's start is drawn at ${at.left}, the text area has it at ${at.start}`);
  // The editor draws a part of the line, not the whole of it.
  const length = await page.$eval("#overlay", (o) => o.textContent.length);
  assert.ok(length < 20000, `the editor draws ${length} characters`);
  await page.close();
});

test("the source's label and the example menu name what is shown", async () => {
  const { page } = await open(session.context, server.url);
  const menu = () => page.$eval("#examples", (s) => s.selectedOptions[0].textContent);
  const label = () => page.textContent("#encoding");
  assert.equal(await menu(), "examples/sample.vek");
  assert.equal(await label(), "examples/sample.vek");
  await page.selectOption("#examples", { label: "a character literal of two bytes: 'ab'" });
  assert.equal(await label(), "a character literal of two bytes: 'ab'");
  // All of the text replaced: no example's name.
  await typeInto(page, "(print 1)");
  assert.doesNotMatch(await menu(), /'ab'|sample/);
  assert.doesNotMatch(await label(), /'ab'|sample/);
  // Taken back, the text is the example's again.
  await page.keyboard.press("Control+Z");
  await page.keyboard.press("Control+Z");
  assert.equal(await menu(), "a character literal of two bytes: 'ab'");
  // A file opened: its name, and no example's.
  await page.setInputFiles("#file", { name: "mine.vek", mimeType: "text/plain", buffer: Buffer.from("(print 2)") });
  await page.waitForFunction(() => document.getElementById("encoding").textContent.includes("mine.vek"));
  assert.doesNotMatch(await menu(), /'ab'|sample/);
  // The same example chosen again is loaded again.
  await page.selectOption("#examples", { label: "a character literal of two bytes: 'ab'" });
  assert.equal(await page.inputValue("#source"), "(print 'ab')\n(print 'a')\n");
  assert.equal(await label(), "a character literal of two bytes: 'ab'");
  await page.close();
});

test("every count reads right in the singular and the plural", async () => {
  const { page } = await open(session.context, server.url);
  const counts = async () => ({
    lines: await page.textContent("#line-count"),
    diagnostics: await page.textContent("#diagnostic-count"),
    status: (await page.textContent("#status")).split(" · ").slice(0, 4).join(" · "),
  });
  await typeInto(page, "1");
  assert.deepEqual(await counts(), {
    lines: "1 line",
    diagnostics: "1 hint",
    status: "1 byte · 1 expression · 1 token · 1 diagnostic",
  });
  await typeInto(page, "(let x:int 5)");
  assert.deepEqual(await counts(), {
    lines: "1 line",
    diagnostics: "1 error",
    status: "13 bytes · 1 expression · 5 tokens · 1 diagnostic",
  });
  await typeInto(page, 'x (print "a)b" 1) y)');
  assert.equal((await counts()).diagnostics, "2 warnings, 1 information, 2 hints");
  await typeInto(page, '(let x:int 5) (let y:int 6) z (print "(" ")" 1');
  assert.equal((await counts()).diagnostics, "2 errors, 1 warning, 2 information, 1 hint");
  await typeInto(page, "");
  assert.deepEqual(await counts(), {
    lines: "0 lines",
    diagnostics: "none",
    status: "0 bytes · 0 expressions · 0 tokens · 0 diagnostics",
  });
  await page.close();
});

test("the diagnostics list holds the gravest thousand and a line that counts the rest; every one is counted and underlined", async () => {
  const { page } = await open(session.context, server.url);
  // A hint on each of 1500 lines, then an error, and an expression left open.
  const source = "x\n".repeat(1500) + "(a x:int)\n(b";
  await page.setInputFiles("#file", { name: "many.vek", mimeType: "text/plain", buffer: Buffer.from(source) });
  await page.waitForFunction(() => document.getElementById("encoding").textContent.includes("many.vek"));
  assert.equal(await page.textContent("#diagnostic-count"), "1 error, 1 warning, 1500 hints");
  assert.match(await page.textContent("#status"), / · 1502 diagnostics/);
  const head = (await rows(page, "diagnostics")).slice(0, 3).map((d) => d.place);
  assert.deepEqual(head, ["1501:6", "1502:1", "1:1"]);
  const kinds = await page.$$eval("#diagnostics .row", (l) => l.map((r) => r.querySelector(".kind").textContent));
  assert.deepEqual(kinds.slice(0, 3), ["error", "warning", "hint"]);
  // The list's last line, scrolled to.
  await page.$eval("#diagnostics", (l) => (l.scrollTop = l.scrollHeight));
  await painted(page);
  const last = (await rows(page, "diagnostics")).at(-1);
  assert.deepEqual(last, { place: "1:1", text: "1:1information502 more diagnostics not shown" });
  const indices = await page.$$eval("#diagnostics .row", (l) => l.map((r) => Number(r.dataset.i)));
  assert.equal(Math.max(...indices), 1000);
  // A hint the list leaves out is still underlined where it stands.
  await caretAt(page, source.indexOf("x", 2 * 1400));
  await painted(page);
  const hinted = await page.$$eval("#overlay .d-hint", (l) => l.length);
  assert.ok(hinted > 20, `${hinted} hints underlined in view`);
  await page.close();
});

test("what vek prints shows a byte that begins no whole character as its value, marked", async () => {
  const { page } = await open(session.context, server.url);
  await typeInto(page, '(print "é" é)');
  assert.deepEqual(await linesOf(page), ["(print ['\\xC3','\\xA9'] é)"]);
  const marked = await page.$$eval("#lines .byte", (list) => list.map((s) => s.textContent));
  assert.deepEqual(marked, ["\\xC3", "\\xA9"]);
  assert.doesNotMatch(await page.textContent("#lines"), /\ufffd/);
  await page.close();
});

test("the fragment carries the program to a colleague's page", async () => {
  const { page } = await open(session.context, server.url);
  await typeInto(page, "(print [1, 2])");
  await page.waitForFunction(() => location.hash.startsWith("#z="));
  const link = page.url();
  const other = await open(session.context, link);
  assert.equal(await other.page.inputValue("#source"), "(print [1, 2])");
  assert.deepEqual((await rows(other.page, "diagnostics")).map((d) => d.place), ["1:11"]);
  await other.page.close();
  await page.close();
});

test("the page works from file://", async () => {
  const { page, errors } = await open(session.context, pathToFileURL(path.join(site, "index.html")).href);
  await page.selectOption("#examples", { label: "an expression left open at the end" });
  const diagnostics = await rows(page, "diagnostics");
  assert.ok(diagnostics.some((d) => d.text.includes("still open at the end")));
  assert.deepEqual(errors, []);
  await page.close();
});
