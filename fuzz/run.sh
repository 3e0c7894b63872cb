#!/usr/bin/env bash
# Fuzzes each target with libFuzzer (clang), AddressSanitizer and
# UndefinedBehaviorSanitizer, for the given time.
#   bash fuzz/run.sh [SECONDS per target, default 60] [PROCESSES per target, default 1]
# New inputs go to a scratch corpus, not into the tree; a crashing input is
# kept as build/fuzz/artifacts/TARGET-crash-* and the script fails.
set -euo pipefail
seconds=${1:-60}
processes=${2:-1}
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null
mkdir -p build/fuzz/artifacts
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

status=0
targets=(tokenizer classify memory document)
[ -x build/fuzz/fuzz/lsp_fuzz ] && targets+=(lsp)
for target in "${targets[@]}"; do
  scratch=$(mktemp -d)
  echo "fuzzing $target for ${seconds}s with $processes process(es)"
  flags=(-max_total_time="$seconds" -max_len=4096 -timeout=20 -rss_limit_mb=4096
         -print_final_stats=1 -artifact_prefix="build/fuzz/artifacts/$target-")
  if [ "$processes" -gt 1 ]; then flags+=(-fork="$processes"); fi
  if ! "build/fuzz/fuzz/${target}_fuzz" "${flags[@]}" "$scratch" "fuzz/corpus/$target" \
       > "build/fuzz/$target.log" 2>&1; then
    echo "fuzzing $target FAILED; the log is build/fuzz/$target.log:"
    tail -n 40 "build/fuzz/$target.log"
    status=1
  else
    grep -E 'stat::number_of_executed_units|stat::peak_rss_mb|^#[0-9]+.*DONE' "build/fuzz/$target.log" | tail -n 3 || true
  fi
  rm -rf "$scratch"
done
exit $status
