// Builds the playground's page: index.html with its style, its scripts, the
// examples, and the JavaScript package (its wrapper and its module,
// vek-module.js, the WebAssembly inside it) with the page's model bundled
// into one script, all inlined, so that it opens from file:// as from any
// static server and fetches nothing.
//   node build.mjs PACKAGE_DIR SAMPLE_VEK SITE_DIR
import { readFileSync, writeFileSync, mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { gzipSync } from "node:zlib";
import { bundle, holder } from "./bundle.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const [packageDir, sampleVek, site] = process.argv.slice(2);
const read = (name) => readFileSync(join(here, name), "utf8");

// A script's text may not hold "</script"; the module's is minified code
// and base64, the others ours.
const script = (text) => {
  if (/<\/script/i.test(text)) throw new Error("a script holds </script");
  return `<script>\n${text}\n</script>`;
};

// The examples: the sample program and the language's traps, as bytes in
// base64 (a sample may hold any byte).
const examples = [
  { name: "examples/sample.vek", bytes: readFileSync(sampleVek) },
  ...JSON.parse(read("examples.json")).map((e) => ({ name: e.name, bytes: Buffer.from(e.source) })),
].map((e) => ({ name: e.name, source: e.bytes.toString("base64") }));

// The module's WebAssembly, taken out of its text into VEK_WASM (base64),
// which the page hands to the module: left alone, the module would fetch
// its own data: address, a request the page's policy refuses (it fetches
// nothing), and the refusal would be logged on every load.
const moduleText = readFileSync(join(packageDir, "vek-module.js"), "utf8");
const inlined = /(wasmBinaryFile\s*=\s*)"data:application\/octet-stream;base64,([A-Za-z0-9+/=]+)"/;
const wasm = inlined.exec(moduleText);
if (!wasm) throw new Error("the module holds no data: address of its WebAssembly");
const withoutWasm = moduleText.replace(inlined, (_, lhs) => `${lhs}""`);

// The module, the package's wrapper (core.js and what it imports, in the
// order each needs the ones before) and the model, as one script that
// gives the page createVekModule, VekApi (load, VekError) and VekModel.
const fromPackage = ["common.js", "layout.js", "core-document.js", "core.js"];
const modules = [
  { name: "vek-module.js", text: withoutWasm },
  ...fromPackage.map((name) => ({ name, text: readFileSync(join(packageDir, name), "utf8") })),
  { name: "model.js", text: read("model.js") },
];
const api = `${bundle(modules)}
var VEK_WASM = "${wasm[2]}";
var createVekModule = ${holder("vek-module.js")}.default;
var VekApi = { load: ${holder("core.js")}.load, VekError: ${holder("core.js")}.VekError };
var VekModel = ${holder("model.js")};`;

// The page's scripts, each in the order it needs the ones before.
const page = [
  "page-text.js",
  "page-lists.js",
  "page-columns.js",
  "page-window.js",
  "page-history.js",
  "page-highlight.js",
  "page-link.js",
  "page.js",
];
const scripts = (names) => names.map((name) => script(read(name))).join("\n");

let html = read("index.html");
const parts = {
  "<!-- style -->": `<style>\n${read("page.css")}\n</style>`,
  "<!-- examples -->": script(`var VEK_EXAMPLES = ${JSON.stringify(examples)};`),
  "<!-- api -->": script(api),
  "<!-- page -->": scripts(page),
};
for (const [mark, text] of Object.entries(parts)) {
  if (!html.includes(mark)) throw new Error(`index.html has no ${mark}`);
  html = html.replace(mark, () => text);
}
// What is shipped is this one file: it must stay small over the wire. (A
// page over budget is not written, so that the build fails again.)
const budget = 300 * 1024;
const compressed = gzipSync(html, { level: 9 }).length;
console.log(`site/index.html: ${html.length} bytes, ${compressed} gzip-compressed`);
if (compressed > budget) {
  console.error(`the page is over its budget of ${budget} bytes compressed`);
  process.exit(1);
}
mkdirSync(site, { recursive: true });
writeFileSync(join(site, "index.html"), html);
