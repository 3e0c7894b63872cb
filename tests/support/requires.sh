#!/usr/bin/env bash
# requires.sh WHAT=PATH... -- COMMAND...: runs COMMAND, or says that the
# test is skipped and why (status 77, skipped to CTest) when a PATH is not
# there (a program not found, npm packages not installed, a module not
# built).
set -euo pipefail
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  what=${1%%=*} path=${1#*=}
  shift
  if [ -z "$path" ] || [[ $path == *-NOTFOUND ]]; then
    echo "skipped: $what not found"
    exit 77
  fi
  [ -e "$path" ] || { echo "skipped: $what missing ($path)"; exit 77; }
done
shift
exec "$@"
