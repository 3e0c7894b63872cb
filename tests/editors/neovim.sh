#!/usr/bin/env bash
# Neovim's own client against vek-lsp, headless, with the configuration the
# README shows: a wrong type name after a lone carriage return and a string
# of 2- and 4-byte characters on the same line (as Neovim counts lines) must
# be marked on the columns of "int", and a hover on it must answer; and the
# README shows that configuration as it is.  neovim.sh NVIM VEK_LSP README
set -euo pipefail
nvim=$1 server=$2 readme=$3
here=$(cd "$(dirname "$0")" && pwd)
python3 -c 'import sys; sys.exit(open(sys.argv[1]).read() not in open(sys.argv[2]).read())' \
  "$here/vek.lua" "$readme" || { echo "the README does not show vek.lua as it is"; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/bin"
ln -s "$server" "$tmp/bin/vek-lsp"
printf '(a b)\r(p "h\xc3\xa9llo\xf0\x9f\x98\x80" x:int)\n' > "$tmp/a.vek"
export VEK_RESULT=$tmp/result XDG_CONFIG_HOME=$tmp/config XDG_DATA_HOME=$tmp/data XDG_STATE_HOME=$tmp/state
cd "$tmp"
PATH="$tmp/bin:$PATH" timeout 60 "$nvim" --headless -n -i NONE -u "$here/vek.lua" \
  -c "luafile $here/neovim_check.lua" a.vek > "$tmp/nvim.log" 2>&1 || true
expected=$'0:24-0:27 int is not a valid data type\nhover int is not a valid data type'
got=$(cat "$tmp/result" 2>/dev/null || echo "no result; Neovim printed: $(cat "$tmp/nvim.log")")
[ "$got" = "$expected" ] || { echo "Neovim saw:"; echo "$got"; exit 1; }
echo "Neovim's client sees the diagnostic on the columns of int, and a hover"
