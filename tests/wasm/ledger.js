// What a test holds the wrapper to in a module's memory: a ledger of what
// it makes there and frees (blocks from _malloc and every kind of handle),
// how many of the module's functions it calls, and failures made on
// purpose (the k-th _malloc from now gives null, as when memory cannot
// grow).
//   const ledger = watch(module); ...; ledger.live() ...
"use strict";

// Each function that makes something: where its result goes (the return
// value, or the out-argument at that index when it returns VEK_OK), and the
// index of its vek_error out-argument.
const MAKERS = {
  _malloc: { made: "block", result: "returned" },
  _vek_tokenize: { made: "expressions", out: 2, err: 3 },
  _vek_tokens_new: { made: "tokens", out: 2, err: 3 },
  _vek_diagnostics_new: { made: "diagnostics", out: 2, err: 3 },
  _vek_classify: { made: "value", out: 2, err: 3 },
  _vek_classify_token: { made: "value", out: 3, err: 4 },
  _vek_document_new: { made: "document", out: 2, err: 3 },
  _vek_document_edit: { made: "error", err: 8 },
};
const FREERS = {
  _free: "block",
  _vek_expressions_free: "expressions",
  _vek_tokens_free: "tokens",
  _vek_diagnostics_free: "diagnostics",
  _vek_value_free: "value",
  _vek_document_free: "document",
  _vek_error_free: "error",
};

function watch(m) {
  const live = new Map(); // address -> what it is
  const wrong = []; // frees of what is not live, or not of that kind
  const made = {}; // what -> how many were made
  let calls = 0;
  let failIn = -1; // mallocs to go before the one that fails
  let failed = false;
  let lowest = Infinity; // the lowest block handed out
  const slot = (address) => m.HEAPU32[address >>> 2];

  // Emscripten's export calls through a stub that puts the raw export in
  // its place on the module: the hook puts itself back after each call.
  const hook = (name, around) => {
    const original = m[name];
    const hooked = (...args) => {
      calls++;
      try {
        return around(original, args);
      } finally {
        m[name] = hooked;
      }
    };
    m[name] = hooked;
  };
  for (const name of Object.keys(m)) {
    if (!name.startsWith("_") || typeof m[name] !== "function") continue;
    if (name in MAKERS) {
      const { made: what, result, out, err } = MAKERS[name];
      hook(name, (f, args) => {
        if (name === "_malloc" && failIn >= 0 && failIn-- === 0) {
          failed = true;
          return 0;
        }
        const r = f(...args);
        const status = result ? 0 : r;
        const thing = result ? r >>> 0 : status === 0 && out !== undefined ? slot(args[out]) : 0;
        if (thing) {
          live.set(thing, what);
          made[what] = (made[what] || 0) + 1;
          if (name === "_malloc") lowest = Math.min(lowest, thing);
        }
        if (status !== 0 && args[err] && slot(args[err])) {
          live.set(slot(args[err]), "error");
          made.error = (made.error || 0) + 1;
        }
        return r;
      });
    } else if (name in FREERS) {
      hook(name, (f, args) => {
        const address = args[0] >>> 0;
        if (address) {
          const what = live.get(address);
          if (what !== FREERS[name]) wrong.push(`${name}(${address}): ${what || "not live"}`);
          live.delete(address);
        }
        return f(...args);
      });
    } else {
      hook(name, (f, args) => f(...args));
    }
  }
  return {
    // What is made and not yet freed, as "what at address" lines, sorted.
    live: () => [...live].map(([a, what]) => `${what} at ${a}`).sort(),
    wrong,
    calls: () => calls,
    made: (what) => made[what] || 0,
    lowest: () => lowest,
    // The k-th _malloc from now (0: the next) gives null; failed() says
    // whether it came.
    failAt(k) {
      failIn = k;
      failed = false;
    },
    failed: () => failed,
    stopFailing() {
      failIn = -1;
    },
  };
}

module.exports = { watch };
