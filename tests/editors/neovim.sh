#!/usr/bin/env bash
# Neovim's own client against vek-lsp, headless, with editors/neovim loaded
# as a user loads it: the init.lua the README shows, in a home whose ~/vek
# is this tree. A wrong type name after a lone carriage return and a string
# of 2- and 4-byte characters on the same line (as Neovim counts lines) must
# be marked on the columns of "int", and a hover on it must answer.
# neovim.sh NVIM VEK_LSP README (NVIM empty or missing: skipped)
set -euo pipefail
nvim=$1 server=$(realpath "$2") readme=$3
here=$(cd "$(dirname "$0")" && pwd)
tree=$(cd "$here/../.." && pwd)
[ -n "$nvim" ] && command -v "$nvim" >/dev/null || { echo "skipped: no nvim (Debian: neovim)"; exit 77; }
python3 -c 'import sys; sys.exit(open(sys.argv[1]).read() not in open(sys.argv[2]).read())' \
  "$here/init.lua" "$readme" || { echo "the README does not show tests/editors/init.lua as it is"; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/bin" "$tmp/config/nvim"
ln -s "$server" "$tmp/bin/vek-lsp"
ln -s "$tree" "$tmp/vek"
cp "$here/init.lua" "$tmp/config/nvim/init.lua"
printf '(a b)\r(p "h\xc3\xa9llo\xf0\x9f\x98\x80" x:int)\n' > "$tmp/a.vek"
export HOME=$tmp VEK_RESULT=$tmp/result XDG_CONFIG_HOME=$tmp/config XDG_DATA_HOME=$tmp/data \
  XDG_STATE_HOME=$tmp/state
cd "$tmp"
PATH="$tmp/bin:$PATH" timeout 60 "$nvim" --headless -n -i NONE \
  -c "luafile $here/neovim_check.lua" a.vek > "$tmp/nvim.log" 2>&1 || true
expected=$'filetype vek\n0:24-0:27 int is not a valid data type\nhover int is not a valid data type'
got=$(cat "$tmp/result" 2>/dev/null || echo "no result; Neovim printed: $(cat "$tmp/nvim.log")")
[ "$got" = "$expected" ] || { echo "Neovim saw:"; echo "$got"; exit 1; }
echo "Neovim's client sees the diagnostic on the columns of int, and a hover"
