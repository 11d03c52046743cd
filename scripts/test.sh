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
  local all=$((SECONDS - started)) left
  printf '%-20s %4d:%02d\n' "total" $((all / 60)) $((all % 60))
  # CI stops at 90 minutes.
  left=$((90 * 60 - all))
  if [ "$left" -ge 0 ]; then
    printf '=== %d:%02d left of the 90 minutes CI allows\n' $((left / 60)) $((left % 60))
  else
    printf '=== %d:%02d over the 90 minutes CI allows\n' $((-left / 60)) $((-left % 60))
  fi
}

# The Windows stages' builds (scripts/prebuild-windows.sh) run in the
# background at the lowest priority from the start, in a process group of
# their own; the first Windows stage waits for them.
prebuild_pid="" prebuild_log=""
start_prebuild() {
  prebuild_log=$work/prebuild-windows.log
  niced "$prebuild_log" "$top/scripts/prebuild-windows.sh"
  prebuild_pid=$niced_pid
}
# A failure here is only shown: the stage builds again and fails with its own
# message.
await_prebuild() {
  [ -n "$prebuild_pid" ] || return 0
  if ! await_niced "$prebuild_pid"; then
    tail -n 40 "$prebuild_log"
    echo "the Windows builds in the background failed; the stage builds again" >&2
  fi
  grep -E '^(wxMSW|wrote)' "$prebuild_log" || true
  prebuild_pid=""
}
stop_prebuild() {
  [ -n "$prebuild_pid" ] && kill -- "-$prebuild_pid" 2>/dev/null
  return 0
}

stage "dependencies"
"$top/scripts/deps.sh" test

# Nothing of the tests may reach the machine's own serial devices.
sandbox
on_exit="stop_prebuild; summary"
start_prebuild

stage "build"
build "$top/build" -DMORVIK_WERROR=ON -DMORVIK_TESTS=ON
stage "tests"
ctest --test-dir "$top/build" -j "$jobs" --output-on-failure

for s in "$top"/scripts/test-*.sh; do
  [ -e "$s" ] || continue
  case "$s" in
    */test-windows.sh|*/test-wine.sh)
      if [ -n "$prebuild_pid" ]; then stage "windows builds"; await_prebuild; fi ;;
  esac
  stage "$(basename "$s" .sh)"
  bash "$s"
done
stage_done
