// What the browser test and the keystroke benchmark share: the built page
// served from a static server on the loopback, Debian's chromium launched
// headless through playwright-core with every request elsewhere refused
// (and counted), and a large program to edit.
"use strict";
const http = require("node:http");
const fs = require("node:fs");
const path = require("node:path");
const { chromium } = require("playwright-core");

const TYPES = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".wasm": "application/wasm" };

// Serves `dir` on 127.0.0.1 at a port of the system's choosing.
async function serve(dir) {
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, "http://127.0.0.1").pathname);
    const file = path.join(dir, name.endsWith("/") ? name + "index.html" : name);
    if (!file.startsWith(dir) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { "content-type": TYPES[path.extname(file)] || "application/octet-stream" });
    fs.createReadStream(file).pipe(res);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const url = `http://127.0.0.1:${server.address().port}/`;
  return { url, close: () => new Promise((resolve) => server.close(resolve)) };
}

// A browser whose pages reach `allowed` (and file:// and data:) alone.
async function browse(allowed, extraArgs = []) {
  const browser = await chromium.launch({
    executablePath: process.env.VEK_CHROMIUM || "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-dev-shm-usage", ...extraArgs],
  });
  const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  const refused = [];
  await context.route("**/*", (route) => {
    const url = route.request().url();
    if (url.startsWith(allowed) || url.startsWith("file:") || url.startsWith("data:")) return route.continue();
    refused.push(url);
    return route.abort();
  });
  return { browser, context, refused };
}

// Opens the page and waits for the module to be ready. `errors` gathers
// what the page throws and what it logs as an error (a refused request, a
// policy's violation).
async function open(context, url) {
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e));
  page.on("console", (m) => m.type() === "error" && errors.push(`console: ${m.text().slice(0, 200)}`));
  await page.goto(url);
  await page.waitForFunction(() => window.vekPlayground && window.vekPlayground.ready, null, { timeout: 30000 });
  return { page, errors };
}

// A program of about `bytes` bytes, of many top-level expressions, as the
// language is written; the same for the same seed.
function program(bytes, seed = 7) {
  let x = seed;
  const r = (n) => {
    x = (x * 1103515245 + 12345) >>> 0;
    return (x >>> 8) % n;
  };
  const names = ["add", "mul", "print", "let", "if", "map", "list", "define"];
  const parts = [];
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    const e =
      `(define v${i}:i64 ${r(100000)})\n` +
      `(${names[r(8)]} v${i} [${r(99)},${r(99)},${r(99)}] 'c' "text ${r(1000)}"\n` +
      `  (${names[r(8)]} ${r(1000)}.${r(100)} x:float))\n`;
    parts.push(e);
    size += e.length;
  }
  return Buffer.from(parts.join(""));
}

// Puts the caret at byte `at` of the source, in view.
async function caretAt(page, at) {
  await page.evaluate((at) => window.vekPlayground.caretAt(at), at);
}

module.exports = { serve, browse, open, program, caretAt };
