#!/usr/bin/env bash
# Configures, builds and installs the host project of this folder, which
# vendors the tree, and checks that the install holds the host's files alone
# and that CPack packages the host, not vek.
#   run.sh VEK_SOURCE_DIR CXX
set -euo pipefail
source=$1 cxx=$2
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cmake -S "$here" -B "$tmp/build" -DVEK_SOURCE_DIR="$source" -DCMAKE_CXX_COMPILER="$cxx" \
      -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$tmp/build" -j 4 >/dev/null
[ "$("$tmp/build/host" 12)" = typed ] || { echo "the host does not run"; exit 1; }
cmake --install "$tmp/build" --prefix "$tmp/prefix" >/dev/null
installed=$(cd "$tmp/prefix" && find . -type f | sort)
[ "$installed" = "./bin/host" ] || { echo "installed besides the host's own:"; echo "$installed"; exit 1; }
grep -q 'CPACK_PACKAGE_NAME "vek-host"' "$tmp/build/CPackConfig.cmake" || { echo "CPack is not the host's"; exit 1; }
[ ! -e "$tmp/build/vek/vek" ] || { echo "the tools were built for the host"; exit 1; }
echo "vendored: the host's files alone installed and packaged"
