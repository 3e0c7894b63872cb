// The vek extension: each .vek file is of the language vek, highlighted by
// the TextMate grammar, and served by one vek-lsp, started as
// `vek-lsp --stdio` (or the program the setting vek.server.path names) when
// the first opens. VS Code ends lines at "\n", "\r\n" and a lone "\r", as
// the server counts them by default.
"use strict";

const vscode = require("vscode");
const { LanguageClient } = require("vscode-languageclient/node");

let client;

function activate(context) {
  const command = vscode.workspace.getConfiguration("vek").get("server.path") || "vek-lsp";
  // No transport named: the client speaks over the server's standard input
  // and output and adds no argument of its own.
  const server = { command, args: ["--stdio"] };
  client = new LanguageClient(
    "vek-lsp",
    "vek-lsp",
    { run: server, debug: server },
    { documentSelector: [{ language: "vek" }] },
  );
  context.subscriptions.push(client);
  // A server that cannot be started is told in the client's output; the
  // extension stays active, so a corrected setting takes effect on reload.
  return client.start().catch((e) => {
    vscode.window.showErrorMessage(`vek: could not start ${command}: ${e.message || e}`);
  });
}

function deactivate() {
  return client ? client.stop() : undefined;
}

module.exports = { activate, deactivate };
