// The C interface's enums and the layouts of its records as the module has
// them, read from the module's own table (layout.cpp) as it is loaded, so
// that the wrapper holds no value or offset of its own.
const decoder = new TextDecoder();

// The widths the wrapper reads values at: a size_t, a pointer and an
// enum one 32-bit word, an int64_t two.
const WIDTHS = [
  ["size_t", 4],
  ["pointer", 4],
  ["int64_t", 8],
  ["vek_status", 4],
  ["vek_token_kind", 4],
  ["vek_severity", 4],
];
// The records and the fields the wrapper reads of each.
const RECORDS = {
  span: ["vek_span", ["begin", "end", "line", "column", "end_line", "end_column"]],
  token: ["vek_token", ["kind", "depth", "span"]],
  diagnostic: ["vek_diagnostic", ["severity", "span", "message"]],
  change: ["vek_change", ["first", "removed", "added"]],
  documentChange: ["vek_document_change", ["expressions", "tokens", "diagnostics"]],
};

// The module's constants: for each enum (statuses, token kinds,
// severities) its names by value and its values by name; for each record
// its size in bytes and in 32-bit words, and each field's offset in words
// (every field the wrapper reads starts on a word). A table that lacks
// any of them, or lays a value out otherwise, is an Error.
export function constantsOf(m) {
  const p = m._vek_module_layout() >>> 0;
  const u8 = m.HEAPU8;
  const table = new Map();
  for (const line of decoder.decode(u8.subarray(p, u8.indexOf(0, p))).split("\n")) {
    const at = line.lastIndexOf("=");
    if (at > 0) table.set(line.slice(0, at), Number(line.slice(at + 1)));
  }
  const get = (name) => {
    if (!table.has(name)) throw new Error(`the module's layout has no ${name}`);
    return table.get(name);
  };
  const word = (name) => {
    const v = get(name);
    if (v % 4 !== 0) throw new Error(`the module's ${name} is ${v}, not a whole number of 32-bit words`);
    return v / 4;
  };
  for (const [type, size] of WIDTHS) {
    if (get(`sizeof ${type}`) !== size) throw new Error(`the module's ${type} is not ${size} bytes wide`);
  }
  // The enum whose names are "PREFIX name", which must hold `needed`.
  const named = (prefix, needed) => {
    const names = [];
    const values = {};
    for (const [k, v] of table) {
      if (!k.startsWith(prefix)) continue;
      names[v] = k.slice(prefix.length);
      values[k.slice(prefix.length)] = v;
    }
    for (const name of needed) get(prefix + name);
    return [names, values];
  };
  const k = {};
  [k.statusNames, k.status] = named("status ", ["ok", "no memory", "argument"]);
  [k.tokenKinds, k.tokenKind] = named("token ", ["string"]);
  [k.severities, k.severity] = named("severity ", ["error", "warning", "information", "hint"]);
  for (const [key, [type, fields]] of Object.entries(RECORDS)) {
    const r = { words: word(`sizeof ${type}`) };
    r.bytes = r.words * 4;
    for (const f of fields) r[f.replace(/_(\w)/g, (_, c) => c.toUpperCase())] = word(`${type}.${f}`);
    k[key] = r;
  }
  // The largest record a call returns or is given.
  k.record = Math.max(k.span.bytes, k.token.bytes, k.documentChange.bytes);
  return k;
}
