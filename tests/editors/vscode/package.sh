#!/usr/bin/env bash
# The VS Code extension packaged by vsce as a user packages it (npm ci in
# editors/vscode, then vsce package), and the package held: it lists the
# manifest, extension.js, the grammar, the language configuration and the
# language client with the modules it needs; its manifest contributes the
# language, the grammar (the tree's, byte for byte), the configuration and
# the server's setting; and the packed extension, unpacked, starts
# `vek-lsp --stdio` from its own node_modules (extension_starts.js).
#   package.sh EXTENSION_DIR GRAMMAR OUT_DIR
# The package is left in OUT_DIR/vek.vsix.
set -euo pipefail
ext=$(cd "$1" && pwd) grammar=$2 out=$3
here=$(cd "$(dirname "$0")" && pwd)
skip() { echo "skipped: $*"; exit 77; }
command -v node >/dev/null || skip "no node"
command -v unzip >/dev/null || skip "no unzip"
for module in @vscode/vsce vscode-languageclient; do
  [ -d "$ext/node_modules/$module" ] || skip "no $module (npm ci in $ext)"
done

mkdir -p "$out"
vsix=$out/vek.vsix
rm -f "$vsix"
# No standard input: vsce asks nothing, and fails where it would.
(cd "$ext" && node_modules/.bin/vsce package --allow-missing-repository --out "$vsix" </dev/null)

listing=$(unzip -Z1 "$vsix")
missing=0
for f in extension/package.json extension/extension.js extension/language-configuration.json \
         extension/syntaxes/vek.tmLanguage.json extension/LICENSE.txt \
         extension/node_modules/vscode-languageclient/package.json \
         extension/node_modules/vscode-languageclient/node.js \
         extension/node_modules/vscode-languageserver-protocol/package.json \
         extension/node_modules/vscode-jsonrpc/package.json; do
  grep -qxF "$f" <<<"$listing" || { echo "the package lacks $f"; missing=1; }
done
# What only packaging needs stays out.
for f in extension/node_modules/@vscode/vsce/package.json extension/prepare.js; do
  grep -qxF "$f" <<<"$listing" && { echo "the package holds $f"; missing=1; }
done
[ "$missing" = 0 ] || { unzip -l "$vsix" | head -40; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
unzip -q "$vsix" -d "$tmp"
cmp "$tmp/extension/syntaxes/vek.tmLanguage.json" "$grammar" ||
  { echo "the packed grammar is not the tree's"; exit 1; }
node - "$tmp/extension" <<'JS'
// The manifest's contributions, each naming what the package holds.
const fs = require("fs");
const path = require("path");
const dir = process.argv[2];
const m = JSON.parse(fs.readFileSync(path.join(dir, "package.json"), "utf8"));
const problems = [];
const expect = (ok, what) => ok || problems.push(what);
const packed = (p) => typeof p === "string" && fs.existsSync(path.join(dir, p));
const lang = (m.contributes.languages || []).find((l) => l.id === "vek") || {};
expect(JSON.stringify(lang.extensions) === '[".vek"]', "the language vek, of the files .vek");
expect(packed(lang.configuration), "its language configuration, packed");
const grammar = (m.contributes.grammars || []).find((g) => g.language === "vek") || {};
expect(grammar.scopeName === "source.vek" && packed(grammar.path), "its grammar, source.vek, packed");
expect(packed(m.main), "the main module, packed");
const setting = (m.contributes.configuration.properties || {})["vek.server.path"] || {};
expect(setting.default === "vek-lsp", "the setting vek.server.path, vek-lsp by default");
const conf = JSON.parse(fs.readFileSync(path.join(dir, lang.configuration || "-"), "utf8"));
const pairs = (conf.autoClosingPairs || []).map((p) => p.open + p.close);
expect(JSON.stringify(conf.brackets) === '[["(",")"]]', "the brackets ( and )");
expect(pairs.includes("()") && pairs.includes('""'), "( and \" closed as they are typed");
expect(JSON.stringify(conf.surroundingPairs) === '[["(",")"],["\\"","\\""]]', "selections surrounded by ( ) and \" \"");
for (const p of problems) console.log(`the manifest lacks ${p}`);
process.exit(problems.length ? 1 : 0);
JS
node "$here/extension_starts.js" "$tmp/extension"
echo "packaged: $vsix"
