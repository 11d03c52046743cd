#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the main build under a
# private Xvfb, the sanitizer builds, the fuzz run and the Windows build of the
# serial link under Wine. Prints how long each stage took.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$top"

started=$SECONDS
timings=()
current="" current_start=0
stage() {
  stage_done
  current=$*; current_start=$SECONDS
  printf '\n=== %s\n' "$current"
}
stage_done() {
  [ -n "$current" ] || return 0
  local took=$((SECONDS - current_start))
  timings+=("$(printf '%-20s %4d:%02d' "$current" $((took / 60)) $((took % 60)))")
  printf '=== %s: %d:%02d\n' "$current" $((took / 60)) $((took % 60))
  current=""
}
# Runs when the script ends, also on a failure (then the current stage shows
# as failed).
summary() {
  [ -n "$current" ] && timings+=("$(printf '%-20s %s' "$current" "failed")")
  printf '\n=== stage durations (min:s)\n'
  printf '%s\n' "${timings[@]}"
  local all=$((SECONDS - started))
  printf '%-20s %4d:%02d\n' "total" $((all / 60)) $((all % 60))
}

stage "dependencies"
"$top/scripts/deps.sh" test

# Nothing of the tests may reach the machine's own serial devices.
sandbox
on_exit="summary"

stage "build"
build "$top/build" -DMORVIK_WERROR=ON -DMORVIK_TESTS=ON
stage "tests"
ctest --test-dir "$top/build" -j "$jobs" --output-on-failure

for s in "$top"/scripts/test-*.sh; do
  [ -e "$s" ] || continue
  stage "$(basename "$s" .sh)"
  bash "$s"
done
stage_done
