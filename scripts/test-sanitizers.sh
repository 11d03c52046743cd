#!/usr/bin/env bash
# The program, its serial link and the tests that drive the live link, built
# once with ThreadSanitizer and once with AddressSanitizer and
# UndefinedBehaviorSanitizer; each build also runs a 2-minute soak (see
# scripts/soak.sh). Runs as a stage of scripts/test.sh (which sets DISPLAY
# and a masked HOME).
set -euo pipefail
source "$(dirname "$0")/lib.sh"

# GTK and GLib are not built with the sanitizers; their own allocations at
# exit are not this program's leaks.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$top/tests/tsan.supp"

for san in thread address,undefined; do
  dir=$top/build-san-${san%%,*}
  printf -- '--- %s\n' "$san"
  build "$dir" -DMORVIK_WERROR=ON -DMORVIK_SANITIZE="$san"
  ctest --test-dir "$dir" -L 'link|serial|e2e' -j "$jobs" --output-on-failure
  "$dir/tests/e2e/morvik_soak" --seconds 120 --seed "${SOAK_SEED:-13}" --sanitized
done
