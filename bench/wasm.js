// How fast the WebAssembly module tokenizes against the native library, on
// the 5 MB kinds of vek-gen (bench/gen.cpp), on this machine: vek_tokenize
// of a source already in memory, and the list freed, on each side; in
// rounds that take turns, native then module, and the medians of each.
// Also what copying the source into the module's memory costs.
//   node bench/wasm.js [--size BYTES] [--rounds N] [--build build/default] [--wasm build/wasm]
"use strict";
const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { pathToFileURL } = require("node:url");

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(`--${name}`);
  return i >= 0 ? args[i + 1] : fallback;
};
const root = path.resolve(__dirname, "..");
const size = Number(option("size", 5e6));
const rounds = Number(option("rounds", 7));
const native = path.resolve(option("build", path.join(root, "build/default")));
const wasm = path.resolve(option("wasm", path.join(root, "build/wasm")));
const kinds = option("kinds", "program,spaces,strings,onebig,deep").split(",");

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "vek-wasm-bench-"));
const cxx = process.env.CXX || "c++";
// The generator and the native side, built here against the native build's library.
execFileSync(cxx, ["-O2", "-std=c++20", path.join(__dirname, "gen.cpp"), "-o", path.join(tmp, "gen")]);
execFileSync(cxx, [
  "-O2", "-x", "c", path.join(__dirname, "wasm_native.c"), "-x", "none",
  `-I${native}/include`, path.join(native, "libvek.a"), "-lpthread", "-o", path.join(tmp, "native"),
]);

const median = (a) => [...a].sort((x, y) => x - y)[a.length >> 1];

(async () => {
  // The JavaScript package's wrapper and its module, as the wasm build assembles them.
  const from = (name) => import(pathToFileURL(path.join(wasm, "javascript", name)).href);
  const api = await from("core.js");
  const vek = await api.load((await from("vek-module.js")).default);
  const m = vek.m;
  console.log(`vek_tokenize of a ${size / 1e6} MB source, medians of ${rounds} interleaved rounds (ms)`);
  console.log("kind       native    module   module/native   copy in");
  const ratios = [];
  for (const kind of kinds) {
    const file = path.join(tmp, `${kind}.vek`);
    fs.writeFileSync(file, execFileSync(path.join(tmp, "gen"), [kind, String(size)], { maxBuffer: 1 << 30 }));
    const source = fs.readFileSync(file);
    const n = [];
    const w = [];
    const copies = [];
    for (let r = -1; r < rounds; r++) {
      // Each round of the native side: a run to warm the process up (its
      // allocator keeps the blocks from then on, as the module's memory
      // does), then the median of three.
      const times = execFileSync(path.join(tmp, "native"), [file, "4"]).toString().trim().split("\n");
      n.push(median(times.slice(1).map(Number)));
      const t0 = performance.now();
      const p = vek.put(source);
      const t1 = performance.now();
      const list = vek.tokenizeAt(p, source.length);
      m._vek_expressions_free(list);
      // Round -1 warms the module up (its memory grown) and is not counted.
      if (r >= 0) {
        w.push(performance.now() - t1);
        copies.push(t1 - t0);
      } else n.pop();
      m._free(p);
    }
    const ratio = median(w) / median(n);
    ratios.push(ratio);
    console.log(
      `${kind.padEnd(9)} ${median(n).toFixed(2).padStart(7)} ${median(w).toFixed(2).padStart(9)} ` +
        `${ratio.toFixed(2).padStart(11)}x ${median(copies).toFixed(2).padStart(10)}`,
    );
  }
  console.log(`the module takes at most ${Math.max(...ratios).toFixed(2)} times the native library's time`);
  fs.rmSync(tmp, { recursive: true, force: true });
})();
