#!/usr/bin/env bash
# Emacs with vek-mode and eglot against vek-lsp, on a terminal of its own
# (its command loop running as for a user), with the init.el the README
# shows, in a home whose ~/vek is this tree: emacs_check.el opens files and
# types edits, and flymake's diagnostics must stand where vek-check puts
# them, after 2-, 3- and 4-byte characters, lone carriage returns and line
# breaks typed or deleted.  emacs.sh EMACS VEK_LSP VEK_CHECK README
# (EMACS empty or missing, or no eglot: skipped)
set -euo pipefail
emacs=$1 server=$(realpath "$2") check=$(realpath "$3") readme=$4
here=$(cd "$(dirname "$0")" && pwd)
tree=$(cd "$here/../.." && pwd)
[ -n "$emacs" ] && command -v "$emacs" >/dev/null || { echo "skipped: no emacs (Debian: emacs-nox)"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME=$tmp
"$emacs" --batch --eval "(require 'eglot)" > "$tmp/eglot.log" 2>&1 ||
  { echo "skipped: no eglot in $emacs (Debian: elpa-eglot)"; exit 77; }
python3 -c 'import sys; sys.exit(open(sys.argv[1]).read() not in open(sys.argv[2]).read())' \
  "$here/init.el" "$readme" || { echo "the README does not show tests/editors/init.el as it is"; exit 1; }
mkdir -p "$tmp/bin" "$tmp/.emacs.d" "$tmp/work"
ln -s "$server" "$tmp/bin/vek-lsp"
ln -s "$tree" "$tmp/vek"
cp "$here/init.el" "$tmp/.emacs.d/init.el"
# A new home each run: a native-compiling Emacs would compile its own
# libraries anew, many at once, for nothing the test looks at.
echo '(setq native-comp-deferred-compilation nil)' > "$tmp/.emacs.d/early-init.el"
cd "$tmp/work"
status=0
PATH="$tmp/bin:$PATH" TERM=xterm VEK_CHECK=$check VEK_RESULT=$tmp/result \
  python3 "$here/in_pty.py" 360 "$emacs" -nw -l "$here/emacs_check.el" || status=$?
[ -s "$tmp/result" ] && cat "$tmp/result" || echo "Emacs wrote no result (status $status)"
[ "$status" -eq 0 ] && [ "$(tail -n 1 "$tmp/result" 2>/dev/null)" = held ] || exit 1
