#!/usr/bin/env bash
# Installs what a use of this tree needs, from setup/packages: `build`, `test`
# (build's too) or `ci` (all of them); Debian's packages through apt-get, as
# root or with sudo, only those missing; for `test` and `ci`, the npm
# packages of each listed folder (npm ci, from its lock file).
#   bash setup/install.sh build|test|ci
set -euo pipefail
cd "$(dirname "$0")/.."
case ${1:-} in
  build) sections=(build) ;;
  test) sections=(build test) ;;
  ci) sections=(build test ci) ;;
  *) echo "usage: bash setup/install.sh build|test|ci" >&2; exit 2 ;;
esac

# The words of the named sections of setup/packages, comments left out.
words() {
  awk -v want="$1" '/^\[/ { on = ($0 == "[" want "]"); next } on { sub(/#.*/, ""); print }' \
    setup/packages | tr -s ' \t' '\n' | sed '/^$/d'
}

root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install.sh: run as root, or install sudo" >&2; exit 1; }
  root=(sudo)
fi

# Whether a package is installed: a name without an architecture is the
# machine's own or one for all (another's instance is not it).
native=$(dpkg --print-architecture)
installed() {
  local name=${1%%:*} arch=${1#*:}
  [ "$arch" != "$1" ] || arch=$native
  dpkg-query -W -f='${Status} ${Architecture}\n' "$name" 2>/dev/null |
    grep -Eq "^install ok installed ($arch|all)\$"
}

missing=() arches=()
for section in "${sections[@]}"; do
  while read -r word; do
    package=${word%%|*}
    if [[ $word == *"|"* ]] && command -v "${word#*|}" >/dev/null; then continue; fi
    installed "$package" || missing+=("$package")
    if [[ $package == *:* ]]; then arches+=("${package#*:}"); fi
  done < <(words "$section")
done
for arch in "${arches[@]}"; do
  dpkg --print-foreign-architectures | grep -qx "$arch" || "${root[@]}" dpkg --add-architecture "$arch"
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  "${root[@]}" apt-get update -qq
  "${root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}"
fi

if [ "${sections[-1]}" != build ]; then
  while read -r folder; do
    (cd "$folder" && npm ci --no-audit --no-fund --loglevel=error)
  done < <(words npm)
fi
