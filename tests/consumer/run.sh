#!/usr/bin/env bash
# Installs the build tree into a temporary prefix, moves the prefix (the
# installed tree must not depend on where it was put), then builds and runs
# the consumer against it: through find_package with the static and with the
# shared library, and through pkg-config.
#   run.sh BUILD_DIR CONSUMER_SOURCE_DIR CXX
set -euo pipefail
build=$1 src=$2 cxx=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cmake --install "$build" --prefix "$tmp/first" >/dev/null
mv "$tmp/first" "$tmp/prefix"
printf '(a "b") c' > "$tmp/sample.vek"
expected=$'kind arr, 2 elements\n(a [\'b\'])\n \nc\n3 expressions'

cmake -S "$src" -B "$tmp/build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$tmp/prefix" >/dev/null
cmake --build "$tmp/build" >/dev/null
for consumer in consumer consumer-shared; do
  got=$("$tmp/build/$consumer" "$tmp/sample.vek")
  [ "$got" = "$expected" ] || { echo "find_package $consumer printed:"; echo "$got"; exit 1; }
done

export PKG_CONFIG_PATH="$tmp/prefix/lib/pkgconfig"
# shellcheck disable=SC2046
"$cxx" "$src/main.cpp" -o "$tmp/consumer-pc" $(pkg-config --cflags --libs vek)
# -lvek finds libvek.so first; the moved prefix is not where the loader looks.
got=$(LD_LIBRARY_PATH="$tmp/prefix/lib" "$tmp/consumer-pc" "$tmp/sample.vek")
[ "$got" = "$expected" ] || { echo "pkg-config consumer printed:"; echo "$got"; exit 1; }

[ -x "$tmp/prefix/bin/vek" ] && [ -x "$tmp/prefix/bin/vek-classify" ] || { echo "tools not installed"; exit 1; }
echo "installed tree consumed through find_package and pkg-config"
