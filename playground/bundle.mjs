// ES modules made into one plain script, for a page that opens from
// file:// and fetches nothing (a module script would import its files).
// Each module becomes a function run once, in the order given (a module
// comes after those it imports), its exports the fields of what it
// returns. The modules are the package's and the page's own, and the
// WebAssembly module emscripten writes: what they use of the modules'
// grammar is what is taken, and anything else is refused.
//   bundle([{ name: "core.js", text }, ...]) -> the script's text
const IMPORT = /^import\s+(?:(\w+)|\{([^}]*)\})\s+from\s+"\.\/([\w.-]+)";$/;
const DECLARED = /^export\s+((?:async\s+)?function\*?|class|const|let)\s+([A-Za-z_$][\w$]*)/;
const LIST = /^export\s+\{([^}]*)\};$/;
const DEFAULT = /^export\s+default\s+([A-Za-z_$][\w$]*);$/;

// A name that holds what module `file` returns.
const holder = (file) => `__module_${file.replace(/\W/g, "_")}`;

// "a, b as c" as [[a, a], [b, c]]: each name as it is and as it is named.
const names = (list) =>
  list
    .split(",")
    .map((s) => s.trim())
    .filter(Boolean)
    .map((s) => {
      const [name, as = name] = s.split(/\s+as\s+/);
      return [name, as];
    });

function convert(name, text, known) {
  const exported = [];
  const lines = text.split("\n").map((line, i) => {
    const where = `${name}:${i + 1}`;
    let m;
    if ((m = IMPORT.exec(line))) {
      if (!known.has(m[3])) throw new Error(`${where}: ${m[3]} is not bundled before it`);
      if (m[1]) return `const ${m[1]} = ${holder(m[3])}.default;`;
      return `const { ${names(m[2]).map(([a, b]) => (a === b ? a : `${a}: ${b}`)).join(", ")} } = ${holder(m[3])};`;
    }
    if ((m = DECLARED.exec(line))) {
      exported.push([m[2], m[2]]);
      return line.replace(/^export\s+/, "");
    }
    if ((m = LIST.exec(line))) {
      exported.push(...names(m[1]));
      return "";
    }
    if ((m = DEFAULT.exec(line))) {
      exported.push([m[1], "default"]);
      return "";
    }
    if (/^\s*(import|export)\b(?!\s*\()/.test(line)) throw new Error(`${where}: not a form the bundle takes: ${line.slice(0, 80)}`);
    // Where the module stands is known to a module alone; the script's
    // modules look it up nowhere (the WebAssembly is handed to them).
    return line.replace(/\bimport\.meta\.url\b/g, "undefined");
  });
  if (lines.some((line) => /\bimport\.meta\b/.test(line))) throw new Error(`${name} reads import.meta`);
  const fields = exported.map(([a, b]) => (a === b ? a : `${b}: ${a}`)).join(", ");
  return `const ${holder(name)} = (() => {\n"use strict";\n${lines.join("\n")}\nreturn { ${fields} };\n})();`;
}

export function bundle(modules) {
  const known = new Set();
  return modules
    .map(({ name, text }) => {
      const script = convert(name, text, known);
      known.add(name);
      return script;
    })
    .join("\n");
}

export { holder };
