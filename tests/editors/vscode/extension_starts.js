// The extension as VS Code loads it, far enough to see it start its
// language server: extension.js is required with a stand-in for the
// `vscode` module (every name in it a callable, constructible stand-in, but
// the version and the settings), activate() is run, and the process that
// the real vscode-languageclient spawns is caught: it must be
// `vek-lsp --stdio` (or the program the setting vek.server.path names) and
// be sent the protocol's initialize request.
//   node extension_starts.js EXTENSION_DIR
"use strict";

const childProcess = require("child_process");
const fs = require("fs");
const Module = require("module");
const path = require("path");
const { EventEmitter } = require("events");
const { PassThrough } = require("stream");

const dir = path.resolve(process.argv[2]);
if (!fs.existsSync(path.join(dir, "node_modules", "vscode-languageclient"))) {
  console.log(`skipped: no vscode-languageclient (npm ci in ${dir})`);
  process.exit(77);
}

// What stands in for anything VS Code offers: callable, constructible,
// every property another such, never a promise, iterating over nothing.
function standIn() {
  return new Proxy(function () {}, {
    get(_, key) {
      if (key === "then") return undefined;
      if (key === Symbol.iterator) return function* () {};
      if (key === Symbol.toPrimitive) return () => "";
      return standIn();
    },
    apply: () => standIn(),
    construct: () => standIn(),
  });
}

let settings = {};
const vscode = new Proxy(
  {
    version: "1.82.0",
    workspace: new Proxy(
      {
        getConfiguration: (section) => ({
          get: (key, fallback) => {
            const value = settings[`${section}.${key}`];
            return value === undefined ? fallback : value;
          },
        }),
        workspaceFolders: undefined,
        textDocuments: [],
      },
      { get: (o, key) => (key in o ? o[key] : standIn()) },
    ),
  },
  { get: (o, key) => (key in o ? o[key] : standIn()) },
);
const load = Module._load;
Module._load = function (request, ...rest) {
  return request === "vscode" ? vscode : load.call(this, request, ...rest);
};

// The server the client spawns: recorded, and its standard input read.
let spawned;
childProcess.spawn = (command, args) => {
  const child = new EventEmitter();
  child.stdin = new PassThrough();
  child.stdout = new PassThrough();
  child.stderr = new PassThrough();
  child.pid = 4242;
  let sent = "";
  spawned = { command, args, message: new Promise((resolve) => {
    child.stdin.on("data", (d) => {
      sent += d;
      const body = sent.indexOf("\r\n\r\n");
      const length = /Content-Length: (\d+)/.exec(sent);
      if (body >= 0 && length && sent.length >= body + 4 + Number(length[1])) {
        resolve(JSON.parse(sent.slice(body + 4, body + 4 + Number(length[1]))));
      }
    });
  }) };
  return child;
};

const extension = require(path.join(dir, "extension.js"));

async function started(setting) {
  settings = setting;
  spawned = undefined;
  extension.activate({ subscriptions: [] });
  for (let i = 0; i < 100 && !spawned; ++i) await new Promise((r) => setTimeout(r, 20));
  if (!spawned) throw new Error("no server was spawned");
  const message = await Promise.race([
    spawned.message,
    new Promise((_, reject) => setTimeout(() => reject(new Error("no message sent")), 5000)),
  ]);
  return { command: spawned.command, args: spawned.args, method: message.method };
}

const kCases = [
  [{}, "vek-lsp"],
  [{ "vek.server.path": "/opt/vek/bin/vek-lsp" }, "/opt/vek/bin/vek-lsp"],
];

(async () => {
  let failed = 0;
  for (const [setting, command] of kCases) {
    const want = { command, args: ["--stdio"], method: "initialize" };
    const got = await started(setting);
    const ok = JSON.stringify(got) === JSON.stringify(want);
    failed += ok ? 0 : 1;
    console.log(`${ok ? "ok" : "FAIL"}  ${JSON.stringify(setting)}: ${JSON.stringify(got)}${ok ? "" : `, not ${JSON.stringify(want)}`}`);
  }
  console.log(`${kCases.length - failed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
