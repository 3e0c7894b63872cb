// The source's bytes as the page shows them, and text typed turned back into
// bytes: the library works on bytes, the textarea on UTF-16. Bytes show
// decoded, as UTF-8 when they are, one character a byte when not; a
// carriage return shows as U+240D and a zero byte as U+2400, which a
// textarea would otherwise lose or hide. Also what `vek` prints, as HTML. A
// plain script of the page, which gets `VekText`.
var VekText = (function () {
  "use strict";

  const CR = "\u240d";
  const NUL = "\u2400";
  const utf8 = new TextDecoder("utf-8");
  const utf8Strict = new TextDecoder("utf-8", { fatal: true });
  const utf8Encoder = new TextEncoder();

  const marked = (s) =>
    s.indexOf("\r") >= 0 || s.indexOf("\0") >= 0 ? s.replace(/\r/g, CR).replace(/\0/g, NUL) : s;

  const fromBase64 = (s) => {
    const bin = atob(s);
    const out = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
    return out;
  };

  // How one source's bytes show: `latin1` when they are not UTF-8 (one
  // character a byte), set by showing().
  class Codec {
    constructor() {
      this.latin1 = false;
      // The last encode() made bytes that do not show as they were typed
      // (a character past U+00FF in a source that is not UTF-8).
      this.resync = false;
    }

    // Takes the way `bytes` show, as a source is loaded.
    showing(bytes) {
      try {
        utf8Strict.decode(bytes);
        this.latin1 = false;
      } catch {
        this.latin1 = true;
      }
    }

    decode(bytes) {
      if (!this.latin1) return marked(utf8.decode(bytes));
      const parts = [];
      for (let i = 0; i < bytes.length; i += 8192) {
        parts.push(String.fromCharCode.apply(null, bytes.subarray(i, i + 8192)));
      }
      return marked(parts.join(""));
    }

    // The bytes of text typed or pasted.
    encode(str) {
      this.resync = false;
      const plain = str.replace(/\u240d/g, "\r").replace(/\u2400/g, "\0");
      if (!this.latin1) return utf8Encoder.encode(plain);
      const out = [];
      for (const ch of plain) {
        const c = ch.codePointAt(0);
        if (c <= 0xff) out.push(c);
        else {
          out.push(...utf8Encoder.encode(ch));
          this.resync = true;
        }
      }
      return Uint8Array.from(out);
    }

    // The bytes that str[0, str.length) stands for.
    byteLength(str) {
      let n = 0;
      for (let i = 0; i < str.length; i++) {
        const c = str.charCodeAt(i);
        if (c < 0x80 || c === 0x240d || c === 0x2400 || (this.latin1 && c <= 0xff)) n += 1;
        else if (c < 0x800) n += 2;
        else if (c >= 0xd800 && c < 0xdc00) {
          n += 4;
          i++;
        } else n += 3;
      }
      return n;
    }
  }

  const esc = (s) => s.replace(/[&<>"]/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;" })[c]);
  const HEX = "0123456789ABCDEF";

  // The length of the whole UTF-8 character that begins at b[q], or 0 when
  // none does (a lone or cut byte, an overlong form, a surrogate).
  function charLength(b, q) {
    const c = b[q];
    if (c < 0x80) return 1;
    const len = c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
    if (len === 0 || q + len > b.length) return 0;
    for (let r = 1; r < len; r++) if ((b[q + r] & 0xc0) !== 0x80) return 0;
    const d = b[q + 1];
    // (Overlong forms, surrogates and past U+10FFFF.)
    const bad = (c === 0xe0 && d < 0xa0) || (c === 0xed && d > 0x9f) || (c === 0xf0 && d < 0x90) || (c === 0xf4 && d > 0x8f);
    return bad ? 0 : len;
  }

  // Bytes that vek prints, as HTML, up to the first character that starts
  // at `cap` or past it: whole characters as themselves (a newline and a
  // tab as ↵ and ⇥ when `marks`), a byte that begins none as its value,
  // \xC3, marked. Returns the HTML and how many bytes it shows.
  function printedHtml(bytes, cap = bytes.length, marks = false) {
    const out = [];
    const whole = (from, to) => {
      if (to <= from) return;
      const s = marked(utf8.decode(bytes.subarray(from, to)));
      out.push(esc(marks ? s.replace(/\n/g, "↵").replace(/\t/g, "⇥") : s));
    };
    let run = 0;
    let q = 0;
    while (q < cap && q < bytes.length) {
      const len = bytes[q] < 0x80 ? 1 : charLength(bytes, q);
      if (len > 0) {
        q += len;
        continue;
      }
      whole(run, q);
      out.push(`<span class="byte">\\x${HEX[bytes[q] >> 4]}${HEX[bytes[q] & 15]}</span>`);
      run = ++q;
    }
    whole(run, q);
    return [out.join(""), q];
  }

  return { Codec, esc, printedHtml, fromBase64 };
})();
