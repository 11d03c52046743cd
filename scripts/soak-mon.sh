#!/usr/bin/env bash
# Soak of `morvikctl mon` (not part of the tests; scripts/test-soak.sh runs a
# short one): `morvik --serve --connect --reconnect` with no display against
# the virtual card in its chaos mode, `morvikctl mon` on every digital line
# the whole time (again after each end of the link), and then every event it
# printed checked against the card's trace: nothing lost, reordered or
# invented (scripts/soak-mon.py). Prints its figures and the program's CPU.
# Usage: scripts/soak-mon.sh   (MON_SOAK_SECONDS, default 1800; SOAK_SEED,
#        default 13; BUILD_DIR for the build; MON_SOAK_KEEP=1 keeps the
#        trace and the events, as a failure does)
set -euo pipefail
source "$(dirname "$0")/lib.sh"

seconds=${MON_SOAK_SECONDS:-1800}
seed=${SOAK_SEED:-13}
dir=${BUILD_DIR:-$top/build}
for t in app/morvik control/morvikctl virtual_card/morvik-virtual-card; do
  [ -x "$dir/$t" ] || { echo "soak-mon: build $t first (in $dir)" >&2; exit 2; }
done

work=$(mktemp -d)
pids=() keep=
trap 'kill "${pids[@]}" 2>/dev/null || true; wait 2>/dev/null || true; [ -n "${MON_SOAK_KEEP:-}$keep" ] || rm -rf "$work"' EXIT
export HOME=$work/home XDG_RUNTIME_DIR=$work/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
masked_home "$HOME"
unset DISPLAY WAYLAND_DISPLAY

"$dir/virtual_card/morvik-virtual-card" --chaos --seed "$seed" --trace "$work/trace" 1 >"$work/card.log" 2>&1 &
pids+=($!)
await_card "$work/card.log" "${pids[0]}" || { cat "$work/card.log"; exit 1; }
"$dir/app/morvik" --serve --connect --reconnect >"$work/serve.log" 2>&1 &
serve=$!
pids+=("$serve")
# Linked once every port has been read.
for _ in $(seq 1 300); do
  "$dir/control/morvikctl" get RB0 RC0 RD0 >/dev/null 2>&1 && break
  sleep 0.1
done

ticks() { awk '{print $14 + $15}' "/proc/$serve/stat"; }
before=$(ticks) began=$(date +%s.%N)
status=0
# A failure keeps the folder with the trace and the events for a look.
python3 "$top/scripts/soak-mon.py" "$dir/control/morvikctl" "$work/trace" "$seconds" || status=1 keep=1
after=$(ticks) ended=$(date +%s.%N)
awk -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" -v a="$began" -v b="$ended" \
  'BEGIN { printf "  morvik --serve with a subscriber: %.2f %% of a core\n", 100 * t / hz / (b - a) }'
kill -0 "$serve" 2>/dev/null || { echo "soak-mon: the program ended:"; cat "$work/serve.log"; status=1; }
exit "$status"
