// The playground in a real browser (Debian's chromium, headless), as a
// newcomer uses it: typing a program and seeing its lines and tokens, a
// trap and its diagnostic in place, what vek-classify says of a token, a
// file's bytes kept exactly, an edit in the middle of a megabyte, a link
// that carries the program, and the page opened from file://. Nothing is
// fetched but the page itself. A screenshot is kept in VEK_ARTIFACTS.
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
  for (const id of ["lines", "tokens", "diagnostics", "overlay"]) {
    const drawn = await page.$$eval(`#${id} .row`, (l) => l.length);
    assert.ok(drawn < 100, `${id} draws ${drawn} rows`);
  }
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
