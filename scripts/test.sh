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

# Builds that only need the CPU run in the background from the start, at a
# low priority and each in a process group of its own, so that they take
# what the test stages leave idle (those mostly wait: on the program's ticks,
# the cards, the display and the soaks' wall time): the fuzz target's, the
# Debian package's release build, what the Windows stages build
# (scripts/prebuild-windows.sh) and the sanitizer builds. The stage that
# needs one waits for it, raised back to normal priority.
declare -A bg_pid=() bg_log=()
start_bg() {
  local name=$1 level=$2; shift 2
  bg_log[$name]=$work/${name// /-}.log
  niced "$level" "${bg_log[$name]}" "$@"
  bg_pid[$name]=$niced_pid
}
# A failure is only shown: the stage builds again and fails with its own
# message.
await_bg() {
  local name=$1
  [ -n "${bg_pid[$name]:-}" ] || return 0
  stage "$name"
  if ! await_niced "${bg_pid[$name]}"; then
    tail -n 40 "${bg_log[$name]}"
    echo "$name in the background failed; the stage builds again" >&2
  fi
  grep -E '^(built|wxMSW|wrote)' "${bg_log[$name]}" || true
  unset "bg_pid[$name]"
}
stop_bg() {
  local pid
  for pid in "${bg_pid[@]}"; do kill -- "-$pid" 2>/dev/null || true; done
}

stage "dependencies"
"$top/scripts/deps.sh" test

# Nothing of the tests may reach the machine's own serial devices.
sandbox
on_exit="stop_bg; summary"
start_bg "fuzz build" 14 bash "$top/scripts/test-fuzz.sh" --build
# The Windows builds (a cold wxMSW among them) at the lowest priority: at 15
# they took enough from the tests stage on a brand-new root that self-tests
# through the program timed out.
start_bg "windows builds" 19 "$top/scripts/prebuild-windows.sh"
start_bg "sanitizer builds" 15 bash -c \
  'bash "$1" --build thread && bash "$1" --build address,undefined' _ "$top/scripts/test-sanitizers.sh"

stage "build"
build "$top/build" -DMORVIK_WERROR=ON -DMORVIK_TESTS=ON
stage "tests"
# Two tests per core: most of their time is waiting (on the program's
# ticks, the cards, the X server), and those that drive windows or the
# program each have a display and a home of their own. With three per core
# a self-test through the window now and then found its card silent.
ctest --test-dir "$top/build" -j "$((jobs * 2))" --output-on-failure
# Only now: started with the others, it took enough CPU from the tests above
# that self-tests through the program saw ticks come late and the card
# "stop answering".
start_bg "package build" 14 "$top/scripts/package-linux.sh"

# The stages in this order, then any other scripts/test-*.sh. The Windows
# and Wine stages come before the sanitizer stage: they mostly wait (on the
# program's search and ticks under Wine), and the sanitizer builds take what
# they leave idle.
ordered=()
for name in fuzz package windows wine sanitizers; do
  [ -e "$top/scripts/test-$name.sh" ] && ordered+=("$top/scripts/test-$name.sh")
done
for s in "$top"/scripts/test-*.sh; do
  case " ${ordered[*]} " in *" $s "*) ;; *) [ -e "$s" ] && ordered+=("$s") ;; esac
done
for s in "${ordered[@]}"; do
  case "$s" in
    */test-fuzz.sh) await_bg "fuzz build" ;;
    */test-package.sh) await_bg "package build" ;;
    */test-windows.sh|*/test-wine.sh) await_bg "windows builds" ;;
    # The soaks are two minutes of wall time and hardly any CPU (about 2 %
    # of a core each): they run beside the sanitized tests, each in a
    # session of its own, and their results are taken at the end.
    */test-sanitizers.sh)
      await_bg "sanitizer builds"
      start_bg "soak" 0 bash "$top/scripts/test-soak.sh" ;;
    */test-soak.sh) continue ;;
  esac
  stage "$(basename "$s" .sh)"
  bash "$s"
done
if [ -n "${bg_pid[soak]:-}" ]; then
  stage "test-soak (what is left)"
  soak_status=0
  await_niced "${bg_pid[soak]}" || soak_status=$?
  unset "bg_pid[soak]"
  cat "${bg_log[soak]}"
  [ "$soak_status" = 0 ] || { echo "test-soak failed" >&2; exit 1; }
fi
stage_done
