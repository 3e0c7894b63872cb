// Before packaging (vsce runs this as vscode:prepublish): the grammar and
// the licence come from the tree, where each has one home, into the
// extension's folder, which is all a package holds.
"use strict";
const fs = require("fs");
const path = require("path");

const here = __dirname;
fs.mkdirSync(path.join(here, "syntaxes"), { recursive: true });
fs.copyFileSync(
  path.join(here, "..", "textmate", "vek.tmLanguage.json"),
  path.join(here, "syntaxes", "vek.tmLanguage.json"),
);
fs.copyFileSync(path.join(here, "..", "..", "LICENSE"), path.join(here, "LICENSE"));
