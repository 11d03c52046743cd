#!/usr/bin/env bash
# Takes a picture of "Test serii kart…" with the virtual card: starts a card
# with the fixture and RC2 cut, `morvik --connect` under a private Xvfb with
# a masked temporary HOME, opens "Pomiary" > "Test serii kart…" from the
# keyboard, scans two numbers as a scanner would (the number, then Enter)
# and saves the dialog as a PNG (default docs/morvik-batch.png).
# MORVIK_BUILD_DIR picks the build folder (default build/).
set -euo pipefail
source "$(dirname "$0")/lib.sh"

out=${1:-$top/docs/morvik-batch.png}
dir=${MORVIK_BUILD_DIR:-$top/build}
for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
program=$dir/app/morvik
card=$dir/virtual_card/morvik-virtual-card
[ -x "$program" ] && [ -x "$card" ] || { echo "build first: no $program or $card" >&2; exit 1; }

pid= cpid=
# Only these two are waited for: the display is a background job of this
# shell too, and ends after them.
on_exit='[ -n "$pid" ] && kill "$pid" 2>/dev/null; [ -n "$cpid" ] && kill "$cpid" 2>/dev/null; wait $pid $cpid 2>/dev/null'
sandbox

"$card" --steady --jumpers --open RC2 2 >"$work/card.log" 2>&1 &
cpid=$!
await_card "$work/card.log" "$cpid" || true
# The results go to a folder named relative to the program's own, so the
# picture shows no path of this machine.
mkdir -p "$work/wyniki/seria-2026"
(cd "$work/wyniki" && exec "$program" --connect) >"$work/log" 2>&1 &
pid=$!
win=
for _ in $(seq 1 500); do
  win=$(xdotool search --onlyvisible --name '^Morvik$' 2>/dev/null | head -n 1 || true)
  [ -n "$win" ] && break
  sleep 0.02
done
[ -n "$win" ] || { echo "no window" >&2; exit 1; }

# The card found, the dialog: the fourth entry of "Pomiary".
sleep 4
xdotool windowfocus --sync "$win" key F10 Right Right Down Down Down Down Return
dialog=
for _ in $(seq 1 250); do
  dialog=$(xdotool search --onlyvisible --name '^Test serii kart$' 2>/dev/null | head -n 1 || true)
  [ -n "$dialog" ] && break
  sleep 0.02
done
[ -n "$dialog" ] || { cat "$work/log" >&2; echo "no dialog" >&2; exit 1; }
xdotool windowmove "$dialog" 0 0
xdotool windowmove "$win" 1200 900
sleep 0.5
# The folder field (four fields back from the number), then the number.
xdotool windowfocus --sync "$dialog" key shift+Tab shift+Tab shift+Tab shift+Tab ctrl+a
xdotool type --delay 20 "seria-2026"
xdotool key Tab Tab Tab Tab
for number in PL-2026-0141 PL-2026-0142; do
  xdotool windowfocus --sync "$dialog" type --delay 20 "$number"
  xdotool key Return
  sleep 9
done
mkdir -p "$(dirname "$out")"
import -window "$dialog" "$out"
echo "picture in $out"
