// What a keystroke costs the playground in a real browser (Debian's
// chromium, headless): a program of vek-gen's kind "program" of 1 MB is
// loaded as a file, the caret put in its middle (inside the expression that
// starts there), and keys pressed one at a time; the page records, for
// each, the time from the input event to the next paint (a message posted
// from the frame's callbacks, taken after the paint) and its own work.
// Keystrokes that open a string literal (a quote) or a parenthesis, and
// the Backspace that closes each again, are reported apart: the tokens or
// diagnostics after them change to the end of the text. Also where the
// work went: the part of the library's edit, and the views drawn.
//   node bench/playground_keys.js [--size BYTES] [--keys N] [--wasm build/wasm]
// (playwright-core from tests/browser/node_modules: npm ci there first.)
"use strict";
const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");

const root = path.resolve(__dirname, "..");
const { serve, browse, open, caretAt } = require(path.join(root, "tests/browser/harness.js"));

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(`--${name}`);
  return i >= 0 ? args[i + 1] : fallback;
};
const size = Number(option("size", 1e6));
const keys = Number(option("keys", 100));
const site = path.resolve(option("wasm", path.join(root, "build/wasm")), "playground/site");
const extra = (option("chromium-args", "") || "").split(" ").filter(Boolean);

const percentile = (a, p) => {
  const s = [...a].sort((x, y) => x - y);
  return s[Math.min(s.length - 1, Math.ceil((p / 100) * s.length) - 1)];
};

(async () => {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "vek-keys-"));
  execFileSync(process.env.CXX || "c++", ["-O2", "-std=c++20", path.join(__dirname, "gen.cpp"), "-o", path.join(tmp, "gen")]);
  const source = execFileSync(path.join(tmp, "gen"), ["program", String(size)], { maxBuffer: 1 << 30 });
  fs.rmSync(tmp, { recursive: true, force: true });

  const server = await serve(site);
  const { browser, context } = await browse(server.url, extra);
  try {
    const { page } = await open(context, server.url);
    await page.setInputFiles("#file", { name: "program.vek", mimeType: "text/plain", buffer: source });
    await page.waitForFunction(() => document.getElementById("encoding").textContent.includes("program.vek"));
    // Inside the top-level expression that starts after the middle, as one
    // edits a program.
    const middle = source.indexOf("\n(", source.length >> 1) + 2;
    await caretAt(page, middle);
    // Each key pressed, and the keystroke the page recorded for it, by
    // what the key does.
    const groups = new Map();
    const press = async (key, group) => {
      const before = await page.evaluate(() => window.vekPlayground.keystrokes.length);
      await page.keyboard.press(key);
      await page.waitForFunction((n) => window.vekPlayground.keystrokes.length > n, before);
      const k = await page.evaluate((n) => window.vekPlayground.keystrokes[n], before);
      if (!groups.has(group)) groups.set(group, []);
      groups.get(group).push(k);
    };
    // Ordinary keystrokes: a few words typed, and taken back now and then.
    const typed = "let x:i64 42.5 ";
    for (let i = 0; i < keys; i++) {
      if (i % 10 === 9) await press("Backspace", "ordinary keystrokes");
      else await press(typed[i % typed.length] === " " ? "Space" : typed[i % typed.length], "ordinary keystrokes");
    }
    // Keystrokes that open a string literal or a parenthesis, each taken
    // back (which closes it): the tokens or the diagnostics after them
    // change to the end of the text.
    const opening = Math.max(10, Math.floor(keys / 5));
    for (let i = 0; i < opening; i++) {
      await press('"', "a quote that opens a string literal");
      await press("Backspace", "a quote taken back, which closes it");
    }
    for (let i = 0; i < opening; i++) {
      await press("(", "a parenthesis opened");
      await press("Backspace", "a parenthesis taken back");
    }
    const report = (name, list) => {
      const t = list.map((k) => k.total);
      const w = list.map((k) => k.work);
      console.log(
        `${name.padEnd(44)} ${String(list.length).padStart(4)}  ` +
          `to paint p50 ${percentile(t, 50).toFixed(1)} p95 ${percentile(t, 95).toFixed(1)} max ${Math.max(...t).toFixed(1)} ms; ` +
          `work p50 ${percentile(w, 50).toFixed(1)} p95 ${percentile(w, 95).toFixed(1)} ms`,
      );
    };
    console.log(`a keystroke in the middle of ${source.length} bytes (vek-gen program), in chromium`);
    for (const [name, list] of groups) report(name, list);
    const ordinary = groups.get("ordinary keystrokes");
    const quotes = [...groups.get("a quote that opens a string literal"), ...groups.get("a quote taken back, which closes it")];
    report("quote keystrokes, opening and closing", quotes);
    const parts = [0, 1, 2, 3].map((q) => percentile(ordinary.map((k) => k.parts[q]), 50).toFixed(2));
    console.log(`ordinary work, p50 of each part (ms): read ${parts[0]}, compare ${parts[1]}, edit ${parts[2]}, draw ${parts[3]}`);
    const quoteParts = [0, 1, 2, 3].map((q) => percentile(quotes.map((k) => k.parts[q]), 95).toFixed(2));
    console.log(`quote work, p95 of each part (ms): read ${quoteParts[0]}, compare ${quoteParts[1]}, edit ${quoteParts[2]}, draw ${quoteParts[3]}`);
    const waits = [0, 1, 2].map((q) => percentile(ordinary.map((k) => k.waits[q]), 50).toFixed(2));
    console.log(`ordinary keystrokes, p50 of the waits (ms): to the handler ${waits[0]}, to the frame ${waits[1]}, to the paint ${waits[2]}`);
    if (args.includes("--slow")) {
      for (const k of ordinary.filter((k) => k.total > 16)) {
        console.log(`  slow: ${k.total.toFixed(1)} work ${k.parts.map((x) => x.toFixed(1))} waits ${k.waits.map((x) => x.toFixed(1))} ${JSON.stringify(k.inserted)}`);
      }
    }
    const drawn = await page.$$eval(".row", (l) => l.length);
    console.log(`rows in the page: ${drawn}`);
  } finally {
    await browser.close();
    await server.close();
  }
})();
