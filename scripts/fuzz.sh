#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a while: scripts/fuzz.sh BUILD_DIR [SECONDS] [TARGET...]
# Each starts from the seed corpus kept in fuzz/corpus/NAME plus what earlier runs
# found (BUILD_DIR/corpus/NAME). An input that crashes or hangs a target is written to
# BUILD_DIR/artifacts/NAME/; it belongs in fuzz/regressions/NAME/ once fixed, where
# `make test` replays it. Exit status 1 when any target found something.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: fuzz.sh BUILD_DIR [SECONDS] [TARGET...]}
seconds=${2:-60}
shift $(( $# >= 2 ? 2 : 1 ))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(media_open ini_files option_lines command_line job_list_state)

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export SDL_AUDIODRIVER=dummy QT_QPA_PLATFORM=offscreen

status=0
for name in "${targets[@]}"; do
  corpus=$build/corpus/$name
  artifacts=$build/artifacts/$name
  mkdir -p "$corpus" "$artifacts"
  echo "== fuzz_$name for ${seconds}s"
  "$build/bin/fuzz_$name" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=3072 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$corpus" "$root/fuzz/corpus/$name" > "$build/fuzz_$name.log" 2>&1
  result=$?
  grep -E '^(#[0-9]+\s+(DONE|INITED)|stat::number_of_executed_units|stat::peak_rss_mb)' "$build/fuzz_$name.log" | tail -3
  if [ $result -ne 0 ]; then
    status=1
    echo "fuzz_$name found a fault (log: $build/fuzz_$name.log, input in $artifacts/):"
    grep -m 5 -E 'ERROR|SUMMARY|timeout' "$build/fuzz_$name.log"
  fi
done
exit $status
