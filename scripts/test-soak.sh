#!/usr/bin/env bash
# 2-minute soaks (see scripts/soak.sh): the real program against the
# chaos-mode virtual card, driven as a user would. The main build's, and
# each sanitizer build's that is there (scripts/test-sanitizers.sh): side by
# side, each with a display, a home and a runtime folder of its own
# (tests/support/own_session.sh), as they mostly wait on the program's ticks
# and the card. scripts/test.sh runs it beside the sanitizer stage; it runs
# on its own as well. SOAK_SEED replays another run (default 13),
# SOAK_SECONDS changes their length.
#
# The main build's per-minute CPU use is printed, not judged: a test must not
# fail on how busy the machine is (scripts/soak.sh judges it). CPU while
# disconnected and idle is judged against a loose bound, and memory. A
# sanitized program is many times slower: its time limits are five times as
# long, and its memory is not judged (a sanitizer's allocator keeps freed
# memory a while). Two minutes, so that even the slower sanitized program has
# found the card, verified a write and made a quiet comparison, which every
# soak requires. Beside them, `morvikctl mon` against `morvik --serve` and
# the chaos card (scripts/soak-mon.sh, no display; about 1 % of a core): no
# event lost, reordered or invented.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

sanitizer_options
seconds=${SOAK_SECONDS:-120}
seed=${SOAK_SEED:-13}
session=$top/tests/support/own_session.sh
logs=$(mktemp -d)
names=() pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; rm -rf "$logs"' EXIT

# soak NAME BUILD_DIR ARGS...: starts that build's soak in the background.
soak() {
  local name=$1 dir=$2; shift 2
  names+=("$name")
  "$session" "$dir/tests/e2e/morvik_soak" --seconds "$seconds" --seed "$seed" "$@" \
    >"$logs/$name.log" 2>&1 &
  pids+=($!)
}

soak main "$top/build" --cpu-figures-only
names+=(mon)
MON_SOAK_SECONDS=$seconds SOAK_SEED=$seed BUILD_DIR=$top/build bash "$top/scripts/soak-mon.sh" \
  >"$logs/mon.log" 2>&1 &
pids+=($!)
for san in thread address; do
  dir=$top/build-san-$san
  [ -x "$dir/tests/e2e/morvik_soak" ] && soak "$san" "$dir" --sanitized
done

status=0
for i in "${!names[@]}"; do
  wait "${pids[$i]}" || status=1
  if [ "${names[$i]}" = mon ]; then echo '--- morvikctl mon'; else printf -- '--- %s build\n' "${names[$i]}"; fi
  cat "$logs/${names[$i]}.log"
done
pids=()
exit "$status"
