#!/usr/bin/env bash
# Builds the reply decoder's and the control requests' fuzz targets with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) in build-fuzz, replays the seed corpus, then
# fuzzes for a bounded time. Needs DISPLAY (an X server such as Xvfb) and a
# masked HOME, as scripts/test.sh provides. Exits non-zero on any finding.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

dir=$top/build-fuzz
seconds=${FUZZ_SECONDS:-60}

build_fuzz() {
  CC=clang CXX=clang++ cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMORVIK_FUZZ=ON -DMORVIK_WERROR=ON -DMORVIK_SANITIZE=address,undefined \
    -DCMAKE_UNITY_BUILD="${MORVIK_UNITY:-ON}" \
    -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
  cmake --build "$dir" -j "$jobs" --target card_decoder_fuzz control_request_fuzz
}
# (scripts/test-fuzz.sh --build: the build alone, as scripts/test.sh runs it
# in the background.)
if [ "${1:-}" = --build ]; then build_fuzz; exit; fi

: "${DISPLAY:?DISPLAY is not set; run under Xvfb (scripts/lib.sh start_xvfb)}"
if [ ! -L "$HOME/.morvik/ports/com1" ]; then
  echo "HOME has no masked port folder; run through scripts/test.sh" >&2
  exit 2
fi

build_fuzz

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$dir/fuzz-artifacts"

# The toolkit keeps caches for the life of the process; those are not leaks
# of the decoder.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# libFuzzer's progress lines go to a log: its end is shown, all of it on a
# finding. fuzz TARGET SEEDS: replays the seeds, then fuzzes for the time;
# new inputs go to a scratch corpus, the committed seeds stay as they are.
fuzz() {
  local target=$1 seeds=$2 log=$dir/$1.log
  mkdir -p "$work/$1"
  run() {
    if ! "$dir/tests/fuzz/$target" -artifact_prefix="$dir/fuzz-artifacts/" "$@" >"$log" 2>&1; then
      cat "$log"
      echo "fuzzing $target found a fault; the input is in $dir/fuzz-artifacts/" >&2
      return 1
    fi
  }
  run "$seeds"/* || return 1
  echo "$target: $(tail -n 1 "$log")"
  run -max_total_time="$seconds" -timeout=10 -print_final_stats=1 "$work/$1" "$seeds" || return 1
  grep -E '^(Done|stat::number_of_executed_units|stat::new_units_added|stat::peak_rss_mb)' "$log" |
    sed "s/^/$target: /"
}

# The reply decoder and the control endpoint's request handling, side by
# side for the same time: each fuzzer keeps one core busy.
echo "fuzzing each target for ${seconds}s"
fuzz control_request_fuzz "$top/tests/fuzz/corpus-control" >"$work/control.out" 2>&1 &
control=$!
status=0
fuzz card_decoder_fuzz "$top/tests/fuzz/corpus" || status=1
wait "$control" || status=1
cat "$work/control.out"
exit "$status"
