// A link that carries the program: the fragment #z= the source deflated
// (or #s= as it is, where the browser cannot deflate), base64url, and &t=
// the chosen token's offset. A plain script of the page, which gets
// `VekLink`.
var VekLink = (function () {
  "use strict";

  const { fromBase64 } = VekText;
  const CAP = 1 << 18; // bytes of source a link carries

  const base64url = (bytes) => {
    let s = "";
    for (let i = 0; i < bytes.length; i += 8192) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
    return btoa(s).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
  };
  const unbase64url = (s) => fromBase64(s.replace(/-/g, "+").replace(/_/g, "/"));
  const through = async (bytes, stream) =>
    new Uint8Array(await new Response(new Blob([bytes]).stream().pipeThrough(stream)).arrayBuffer());

  // The fragment of `bytes` (at most CAP of them) and the token at `token`
  // (or null).
  async function fragmentOf(bytes, token) {
    let hash =
      typeof CompressionStream === "function"
        ? "#z=" + base64url(await through(bytes, new CompressionStream("deflate-raw")))
        : "#s=" + base64url(bytes);
    if (token !== null) hash += `&t=${token}`;
    return hash;
  }

  // What a fragment carries, { bytes, token } (token null when none is
  // chosen), or null when it carries no program.
  async function read(hash) {
    const m = /^#([zs])=([A-Za-z0-9_-]*)(?:&t=(\d+))?$/.exec(hash);
    if (!m) return null;
    let bytes = unbase64url(m[2]);
    if (m[1] === "z") bytes = await through(bytes, new DecompressionStream("deflate-raw"));
    return { bytes, token: m[3] === undefined ? null : Number(m[3]) };
  }

  return { CAP, fragmentOf, read };
})();
