#!/usr/bin/env bash
# Installs the build tree into a temporary prefix, moves the prefix (the
# installed tree must not depend on where it was put), then builds and runs
# the consumer against it: through find_package with the static and with the
# shared library, and through pkg-config.
# Last, the embedding examples of examples/ (the README shows them as they
# are), in C++ and in C, and the document's in C, against the installed
# headers and libraries.
#   run.sh BUILD_DIR CONSUMER_SOURCE_DIR CXX CC EXAMPLES_DIR README
set -euo pipefail
build=$1 src=$2 cxx=$3 cc=$4 examples=$5 readme=$6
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
"$cxx" -std=c++20 "$src/main.cpp" -o "$tmp/consumer-pc" $(pkg-config --cflags --libs vek)
# -lvek finds libvek.so first; the moved prefix is not where the loader looks.
got=$(LD_LIBRARY_PATH="$tmp/prefix/lib" "$tmp/consumer-pc" "$tmp/sample.vek")
[ "$got" = "$expected" ] || { echo "pkg-config consumer printed:"; echo "$got"; exit 1; }

# The README's recipe, run from a prefix outside the loader's path: the
# library's folder recorded in the program.
libdir=$(pkg-config --variable=libdir vek)
"$cxx" -std=c++20 "$src/main.cpp" -o "$tmp/consumer-rpath" $(pkg-config --cflags --libs vek) \
  -Wl,-rpath,"$libdir"
got=$("$tmp/consumer-rpath" "$tmp/sample.vek")
[ "$got" = "$expected" ] || { echo "pkg-config consumer with an rpath printed:"; echo "$got"; exit 1; }
# The static library through its own module: nothing of libvek is loaded.
"$cxx" -std=c++20 "$src/main.cpp" -o "$tmp/consumer-static" $(pkg-config --cflags --libs vek-static)
if readelf -d "$tmp/consumer-static" | grep -q 'libvek'; then
  echo "vek-static linked the shared library"; exit 1
fi
got=$("$tmp/consumer-static" "$tmp/sample.vek")
[ "$got" = "$expected" ] || { echo "vek-static consumer printed:"; echo "$got"; exit 1; }

# The installed headers are the interface and nothing more, each one
# complete on its own.
headers=$(cd "$tmp/prefix/include" && find . -type f | sort | tr '\n' ' ')
wanted="./vek/global/error.hpp ./vek/global/export.hpp ./vek/global/types.hpp ./vek/global/util.hpp ./vek/tokenizer/parser.hpp ./vek/vek.h ./vek/vek.hpp ./vek/version.h "
[ "$headers" = "$wanted" ] || { echo "installed headers: $headers"; exit 1; }
for header in $headers; do
  echo "#include <${header#./}>" | "$cxx" -std=c++20 -Wall -Wextra -Wpedantic -Werror -fsyntax-only \
    -I"$tmp/prefix/include" -x c++ - || { echo "$header does not stand alone"; exit 1; }
done
printf '#include <vek/version.h>\n#include <vek/vek.h>\n' |
  "$cc" -std=c11 -Wall -Wextra -Wpedantic -Werror -fsyntax-only -I"$tmp/prefix/include" -x c - ||
  { echo "the C headers are not C"; exit 1; }

[ -x "$tmp/prefix/bin/vek" ] && [ -x "$tmp/prefix/bin/vek-classify" ] || { echo "tools not installed"; exit 1; }

expected=$'1:1-1:12 (print [\'h\',\'i\'])\n1:13-1:13  \n2:1-2:9 (add 1 2)\nat 2: int is not a valid data type\nan array of 3'
"$cxx" -std=c++20 "$examples/embed.cpp" -o "$tmp/embed-cpp" $(pkg-config --cflags --libs vek)
"$cc" -std=c11 -Wall -Wextra -Wpedantic -Werror "$examples/embed.c" -o "$tmp/embed-c" \
  $(pkg-config --cflags --libs vek)
for program in embed-cpp embed-c; do
  got=$(LD_LIBRARY_PATH="$tmp/prefix/lib" "$tmp/$program")
  [ "$got" = "$expected" ] || { echo "$program printed:"; echo "$got"; exit 1; }
done
expected=$'expressions 2 to 3 replaced by 1\n1:1 (add 1 2)\n1:10  \n2:1 (print [\'h\',\'e\',\'l\',\'l\',\'o\'])'
"$cc" -std=c11 -Wall -Wextra -Wpedantic -Werror "$examples/document.c" -o "$tmp/document-c" \
  $(pkg-config --cflags --libs vek)
got=$(LD_LIBRARY_PATH="$tmp/prefix/lib" "$tmp/document-c")
[ "$got" = "$expected" ] || { echo "document-c printed:"; echo "$got"; exit 1; }
python3 - "$readme" "$examples/embed.cpp" "$examples/embed.c" "$examples/document.c" <<'PY'
import sys
readme = open(sys.argv[1]).read()
for path in sys.argv[2:]:
    if open(path).read() not in readme:
        sys.exit(f"the README does not show {path} as it is")
PY
echo "installed tree consumed through find_package and pkg-config; the examples run"
