// The package's tarball (npm pack of the wasm build's javascript/) as a
// user gets it: installed with npm into a fresh folder, no registry asked.
//   install: the README's example (examples/embed.mjs, shown there as it
//     is) runs from that folder and prints what it says.
//   types: consumer.ts is held by tsc --noEmit to the installed package's
//     declarations, and the names they declare (the module's values and a
//     Document's members) are those the package has.
// Skipped (exit code 77) when the tarball, npm or typescript (npm ci here)
// is missing.
//   node install.mjs install|types TARBALL NPM
import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, "../..");
const [mode, tarballArg, npm] = process.argv.slice(2);
const tarball = resolve(tarballArg);
const typescript = join(here, "node_modules/typescript");

const skip = (reason) => {
  console.log(`skipped: ${reason}`);
  process.exit(77);
};
if (!existsSync(tarball)) skip(`the package is not packed (no ${tarball}): build the wasm preset with npm installed`);
if (!npm || npm.endsWith("NOTFOUND") || !existsSync(npm)) skip("npm is not installed");
if (mode === "types" && !existsSync(join(typescript, "package.json"))) {
  skip(`typescript is not installed: npm ci in ${here}`);
}

let failed = 0;
let passed = 0;
const check = (ok, what) => {
  if (ok) passed++;
  else {
    failed++;
    console.error(what);
  }
};

const dir = mkdtempSync(join(tmpdir(), "vek-package-"));
try {
  writeFileSync(join(dir, "package.json"), JSON.stringify({ name: "vek-user", private: true, type: "module" }));
  execFileSync(
    npm,
    ["install", "--offline", "--no-audit", "--no-fund", "--ignore-scripts", "--cache", join(dir, ".npm"), tarball],
    { cwd: dir, stdio: ["ignore", "ignore", "inherit"] },
  );
  const installed = join(dir, "node_modules/vek");
  check(existsSync(join(installed, "vek-module.js")), "the installed package holds no vek-module.js");
  if (mode === "install") install(installed);
  else await types(installed);
} finally {
  rmSync(dir, { recursive: true, force: true });
}
console.log(`${passed} passed, ${failed} failed`);
process.exitCode = failed === 0 ? 0 : 1;

function install() {
  const example = join(root, "examples/embed.mjs");
  copyFileSync(example, join(dir, "embed.mjs"));
  const got = execFileSync(process.execPath, ["embed.mjs"], { cwd: dir }).toString();
  const expected = [
    "1:1-1:12 (print ['h','i'])",
    "1:13-1:13  ",
    "2:1-2:9 (add 1 2)",
    "at 2: int is not a valid data type",
    "arr [i64 1, float 2.5, char 'c']",
    "expressions 2 to 3 replaced by 1",
    "1:1 (add 1 2)",
    "1:10  ",
    "2:1 (print ['h','e','l','l','o'])",
    "",
  ].join("\n");
  check(got === expected, `examples/embed.mjs printed:\n${got}`);
  const readme = readFileSync(join(root, "README.md"), "utf8");
  check(readme.includes(readFileSync(example, "utf8")), "the README does not show examples/embed.mjs as it is");
}

async function types(installed) {
  for (const name of ["consumer.ts", "tsconfig.json"]) copyFileSync(join(here, name), join(dir, name));
  const tsc = join(typescript, "bin/tsc");
  try {
    execFileSync(process.execPath, [tsc, "-p", join(dir, "tsconfig.json")], { cwd: dir });
    passed++;
  } catch (e) {
    check(false, `tsc --noEmit on consumer.ts:\n${e.stdout}${e.stderr}`);
  }
  // The declared names against the package's own.
  const ts = createRequire(import.meta.url)(typescript);
  const declarations = join(installed, "index.d.ts");
  const program = ts.createProgram([declarations], { strict: true, types: [], noEmit: true });
  const checker = program.getTypeChecker();
  const module = checker.getSymbolAtLocation(program.getSourceFile(declarations));
  const declared = checker.getExportsOfModule(module);
  const values = declared.filter((s) => s.flags & ts.SymbolFlags.Value).map((s) => s.name);
  const vek = await import(pathToFileURL(join(installed, "index.js")).href);
  const sorted = (names) => [...names].sort().join(" ");
  check(sorted(values) === sorted(Object.keys(vek)), `declared: ${sorted(values)}\nexported: ${sorted(Object.keys(vek))}`);
  const document = declared.find((s) => s.name === "Document");
  const members = checker.getDeclaredTypeOfSymbol(document).getProperties().map((s) => s.name);
  const own = Object.getOwnPropertyNames(vek.Document.prototype).filter((n) => n !== "constructor");
  check(sorted(members) === sorted(own), `a Document's members declared: ${sorted(members)}\nits own: ${sorted(own)}`);
}
