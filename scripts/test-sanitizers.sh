#!/usr/bin/env bash
# The program, its serial link and the tests that drive the live link, built
# once with ThreadSanitizer and once with AddressSanitizer and
# UndefinedBehaviorSanitizer; each build also runs a 2-minute soak (see
# scripts/soak.sh). Runs as a stage of scripts/test.sh (which sets DISPLAY
# and a masked HOME).
#
# Each build compiles only what its tests use (the target sanitized_tests,
# tests/CMakeLists.txt) and the soak. When the main build (build/) is there,
# the run must list the same tests as the main build does for these labels,
# so that no test drops out of the sanitized runs unnoticed.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

labels='link|serial|e2e'

# GTK and GLib are not built with the sanitizers; their own allocations at
# exit are not this program's leaks.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$top/tests/tsan.supp"

# test_names DIR: the names of the tests of DIR with the labels, sorted.
test_names() {
  ctest --test-dir "$1" -N -L "$labels" | sed -n 's/^ *Test *#[0-9]*: //p' | sort
}

# build_san SAN: configures and builds the SAN build.
build_san() {
  build "$top/build-san-${1%%,*}" -DMORVIK_WERROR=ON -DMORVIK_SANITIZE="$1" -- sanitized_tests morvik_soak
}

# run_san SAN: its tests and its soak.
run_san() {
  local dir=$top/build-san-${1%%,*}
  if [ -f "$top/build/CTestTestfile.cmake" ]; then
    if ! diff <(test_names "$top/build") <(test_names "$dir") >"$dir/test-names.diff"; then
      cat "$dir/test-names.diff"
      echo "the $1 build does not list the main build's $labels tests (< main, > $1)" >&2
      return 1
    fi
  fi
  echo "$(test_names "$dir" | wc -l) tests labelled $labels"
  ctest --test-dir "$dir" -L "$labels" -j "$jobs" --output-on-failure
  "$dir/tests/e2e/morvik_soak" --seconds 120 --seed "${SOAK_SEED:-13}" --sanitized
}

# (scripts/test-sanitizers.sh --build SAN: that build alone.)
if [ "${1:-}" = --build ]; then build_san "$2"; exit; fi

# The second build compiles at the lowest priority while the first one's
# tests and soak run: those mostly wait (on the program's ticks, the cards
# and the soak's wall time) and take the CPU whenever they need it.
printf -- '--- %s: build\n' thread
build_san thread
second_log=$(mktemp)
niced 19 "$second_log" bash "$top/scripts/test-sanitizers.sh" --build address,undefined
second=$niced_pid
trap 'kill -- "-$second" 2>/dev/null || true; rm -f "$second_log"' EXIT
printf -- '--- %s: tests and soak (address,undefined building meanwhile)\n' thread
run_san thread
printf -- '--- %s: build\n' address,undefined
if ! await_niced "$second"; then
  cat "$second_log"; exit 1
fi
printf -- '--- %s: tests and soak\n' address,undefined
run_san address,undefined
