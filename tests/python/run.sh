#!/bin/sh
# The Python package for one interpreter, as CTest runs it:
#   run.sh install PYTHON PACKAGE_DIR TARGET   pip-installs python/ into TARGET
#   run.sh tests PYTHON TARGET TESTS_DIR       runs the pytest suite against it
#   run.sh skip REASON                         reports the pair skipped
# PYTHON "path" is the first python3 on PATH (/usr/bin/python3 itself, or
# another such as a user's own build). What the build needs and is
# missing (the interpreter, pip, setuptools, Python.h, pybind11's headers,
# pytest) makes the step report itself skipped, with status 77.
set -u
skip() {
  echo "skipped: $*"
  exit 77
}
[ "$1" = skip ] && skip "$2"
mode=$1 python=$2
if [ "$python" = path ]; then
  python=$(command -v python3) || skip "no python3 on PATH"
fi
[ -x "$python" ] || skip "no $python"
"$python" -m pip --version >/dev/null 2>&1 || skip "pip is missing for $python (Debian: python3-pip)"
"$python" -c 'import setuptools' 2>/dev/null ||
  skip "setuptools is missing for $python (Debian: python3-setuptools)"
"$python" -c 'import os, sys, sysconfig
sys.exit(not os.path.isfile(os.path.join(sysconfig.get_paths()["include"], "Python.h")))' ||
  skip "Python.h is missing for $python (Debian: python3-dev)"
[ -f /usr/include/pybind11/pybind11.h ] || [ -f /usr/local/include/pybind11/pybind11.h ] ||
  "$python" -c 'import pybind11' 2>/dev/null || skip "pybind11's headers are missing (Debian: pybind11-dev)"

case $mode in
install)
  package=$3 target=$4
  rm -rf "$target"
  "$python" -m pip install --no-build-isolation --no-index --disable-pip-version-check \
    --no-cache-dir --target "$target" "$package" || exit 1
  # The installed package imports and works, whether or not pytest is here.
  PYTHONPATH=$target "$python" -c 'import vek
assert [e.text for e in vek.tokenize("(a) b")] == [b"(a)", b" ", b"b"]' || exit 1
  ;;
tests)
  target=$3 tests=$4
  "$python" -c 'import pytest' 2>/dev/null || skip "pytest is missing for $python (Debian: python3-pytest)"
  [ -f "$target/vek/__init__.py" ] || { echo "the package is not installed in $target"; exit 1; }
  PYTHONPATH=$target PYTHONDONTWRITEBYTECODE=1 exec "$python" -m pytest -q -p no:cacheprovider "$tests"
  ;;
*)
  echo "run.sh: unknown mode $mode"
  exit 2
  ;;
esac
