#!/usr/bin/env bash
# The program, its serial link and the tests that drive the live link, built
# once with ThreadSanitizer and once with AddressSanitizer and
# UndefinedBehaviorSanitizer, and their tests run. Each build's 2-minute soak
# (scripts/test-soak.sh) runs beside these tests, with the main build's. A
# stage of scripts/test.sh (which sets DISPLAY and a masked HOME).
#
# Each build compiles only what its tests use (the target sanitized_tests,
# tests/CMakeLists.txt) and the soak. When the main build (build/) is there,
# the run must list the same tests as the main build does for these labels,
# so that no test drops out of the sanitized runs unnoticed.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

labels='link|serial|e2e'
sanitizer_options

# test_names DIR: the names of the tests of DIR with the labels, sorted.
test_names() {
  ctest --test-dir "$1" -N -L "$labels" | sed -n 's/^ *Test *#[0-9]*: //p' | sort
}

# build_san SAN: configures and builds the SAN build.
build_san() {
  build "$top/build-san-${1%%,*}" -DMORVIK_WERROR=ON -DMORVIK_SANITIZE="$1" -- sanitized_tests morvik_soak
}

# run_san SAN: its tests.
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
  # One more than the cores: the tests mostly wait on the program's ticks and
  # the cards, and those that start the program have a display and a home of
  # their own; but a sanitized program is 2-15 times slower, and four at once
  # starved it enough that replies came after the ticks that look for them.
  ctest --test-dir "$dir" -L "$labels" -j "$((jobs + 1))" --output-on-failure
}

# (scripts/test-sanitizers.sh --build SAN: that build alone.)
if [ "${1:-}" = --build ]; then build_san "$2"; exit; fi

# The second build compiles at the lowest priority while the first one's
# tests run: those mostly wait and take the CPU whenever they need it.
printf -- '--- %s: build\n' thread
build_san thread
second_log=$(mktemp)
niced 19 "$second_log" bash "$top/scripts/test-sanitizers.sh" --build address,undefined
second=$niced_pid
trap 'kill -- "-$second" 2>/dev/null || true; rm -f "$second_log"' EXIT
printf -- '--- %s: tests (address,undefined building meanwhile)\n' thread
run_san thread
printf -- '--- %s: build\n' address,undefined
if ! await_niced "$second"; then
  cat "$second_log"; exit 1
fi
printf -- '--- %s: tests\n' address,undefined
run_san address,undefined
