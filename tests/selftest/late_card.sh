#!/usr/bin/env bash
# The self-test against a sound card whose answers come late: the virtual
# card with the fixture and "--fault slow" at each delay, RUNS runs each
# (20 unless set), counting the verdicts. A sound card must never be called
# faulty: only "KARTA SPRAWNA" or "TEST PRZERWANY (karta przestała
# odpowiadać)" may appear.
#
#   tests/selftest/late_card.sh BUILD_DIR [DELAY_MS ...]     (default 30 55 60 120)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?build directory}" && pwd)
shift
delays=("$@")
[ ${#delays[@]} -gt 0 ] || delays=(30 55 60 120)
runs=${RUNS:-20}
source "$top/scripts/lib.sh"
sandbox

wrong=0
for delay in "${delays[@]}"; do
  declare -A seen=()
  for _ in $(seq 1 "$runs"); do
    masked_home "$HOME"
    "$build/virtual_card/morvik-virtual-card" 1 --steady --jumpers --fault slow --delay "$delay" \
      >"$work/card.out" 2>&1 &
    card=$!
    on_exit="kill $card"
    for _ in $(seq 1 50); do grep -q '^ready' "$work/card.out" && break; sleep 0.1; done
    status=0
    timeout 180 "$build/app/morvik" --self-test >"$work/report.txt" 2>/dev/null || status=$?
    verdict=$(sed -n 's/^Wynik: //p' "$work/report.txt")
    # A card too slow for the search's probes is not found: no verdict.
    [ "$status" -ne 3 ] || verdict="(no card found)"
    kill "$card" 2>/dev/null || true
    wait "$card" 2>/dev/null || true
    on_exit=""
    verdict=${verdict:-"(no report)"}
    # The count of faulty lines says nothing more here.
    key=${verdict%% (linie*}
    seen[$key]=$(( ${seen[$key]:-0} + 1 ))
    case $verdict in "KARTA SPRAWNA"|*"karta przestała odpowiadać"*|"(no card found)") ;; *) wrong=$((wrong + 1)) ;; esac
  done
  for key in "${!seen[@]}"; do printf '%4s ms  %2d of %d  %s\n' "$delay" "${seen[$key]}" "$runs" "$key"; done
  unset seen
done
echo "wrong verdicts: $wrong"
[ "$wrong" -eq 0 ]
