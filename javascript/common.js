// What the wrapper's files share: the error it throws, its checks of what
// it is given, and the decoding of the module's texts.
const encoder = new TextEncoder();
const decoder = new TextDecoder();

// Short texts decoded by hand when they are ASCII, as most messages and
// tokens are: a TextDecoder call costs more than the text, over tens of
// thousands. Bytes that are not UTF-8 come out as U+FFFD.
export const text = (bytes) => {
  if (bytes.length > 256) return decoder.decode(bytes);
  for (let i = 0; i < bytes.length; i++) if (bytes[i] >= 0x80) return decoder.decode(bytes);
  return String.fromCharCode.apply(null, bytes);
};

// The module's constants (layout.js), read as it is loaded; the last
// module loaded names the statuses of every VekError.
let K = null;
export const setConstants = (k) => {
  K = k;
};

// A failure of the library or a refusal of the wrapper. message: the
// library's, decoded as UTF-8; bytes: the same, as it is; status: the
// vek_status's name ("io", "type name", "untyped", "no memory",
// "argument"); code: its value; offset: the byte the message names.
export class VekError extends Error {
  constructor(status, message, offset, bytes) {
    super(message);
    this.bytes = bytes || encoder.encode(message);
    this.name = "VekError";
    this.code = status;
    this.status = (K && K.statusNames[status]) || String(status);
    this.offset = offset;
  }
}

export const noMemory = () => new VekError(K.status["no memory"], "out of memory", 0);
export const refused = (message) => new VekError(K.status.argument, message, 0);
export const failure = (name, message) => new VekError(K.status[name], message, 0);

// A source's bytes: a string is taken as UTF-8.
export const bytesOf = (source) => {
  if (typeof source === "string") return encoder.encode(source);
  if (source instanceof Uint8Array) return source;
  throw refused("a source is a string or a Uint8Array");
};

// The module's size_t. A number handed to the module is cut to 32 bits
// (2 ** 32 + 3 becomes 3, NaN 0, 1.9 1), so an offset, size or index the
// caller gives is refused unless it is an integer from 0 to this.
export const SIZE_MAX = 0xffffffff;
export const sizeOf = (x, what) => {
  if (typeof x === "number" && Number.isInteger(x) && x >= 0 && x <= SIZE_MAX) return x;
  const shown = typeof x === "number" ? x : typeof x;
  throw refused(`${what} is no integer from 0 to ${SIZE_MAX}: ${shown}`);
};

// A token's kind, its value or its name; the library refuses those that
// are no literal candidate.
export const kindOf = (kind) => {
  if (typeof kind !== "string") return sizeOf(kind, "a token's kind");
  const k = K.tokenKind[kind];
  if (k === undefined) throw refused(`no token kind is named ${JSON.stringify(kind)}`);
  return k;
};
