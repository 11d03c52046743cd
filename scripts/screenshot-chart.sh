#!/usr/bin/env bash
# Takes a picture of the chart window with the virtual card: starts the card
# and `morvik --connect` under a private Xvfb with a masked temporary HOME,
# lets the readings run, opens "Pomiary" > "Wykres…" from the keyboard and
# saves the chart window as a PNG (default docs/morvik-chart.png).
# MORVIK_BUILD_DIR picks the build folder (default build/).
set -euo pipefail
source "$(dirname "$0")/lib.sh"

out=${1:-$top/docs/morvik-chart.png}
dir=${MORVIK_BUILD_DIR:-$top/build}
run_for=${MORVIK_CHART_SECONDS:-40}
for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
program=$dir/app/morvik
card=$dir/virtual_card/morvik-virtual-card
[ -x "$program" ] && [ -x "$card" ] || { echo "build first: no $program or $card" >&2; exit 1; }

pid= cpid=
on_exit='[ -n "$pid" ] && kill "$pid" 2>/dev/null; [ -n "$cpid" ] && kill "$cpid" 2>/dev/null; wait 2>/dev/null'
sandbox

"$card" 2 >"$work/card.log" 2>&1 &
cpid=$!
await_card "$work/card.log" "$cpid" || true
"$program" --connect >"$work/log" 2>&1 &
pid=$!
win=
for _ in $(seq 1 500); do
  win=$(xdotool search --onlyvisible --name '^Morvik$' 2>/dev/null | head -n 1 || true)
  [ -n "$win" ] && break
  sleep 0.02
done
[ -n "$win" ] || { echo "no window" >&2; exit 1; }

# Open the chart early: it shows the history from the card's finding on.
sleep 3
xdotool windowfocus --sync "$win" key F10 Right Right Down Return
chart=
for _ in $(seq 1 250); do
  # The program's other visible window (the dash in its title defeats a
  # search by name).
  chart=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | grep -vx "$win" | head -n 1 || true)
  [ -n "$chart" ] && break
  sleep 0.02
done
[ -n "$chart" ] || { cat "$work/log" >&2; echo "no chart window" >&2; exit 1; }
# No window manager: the chart is put beside nothing and above everything.
xdotool windowmove "$chart" 0 0
xdotool windowsize "$chart" 960 700
sleep "$run_for"
xdotool windowmove "$win" 1200 900
xdotool windowraise "$chart"
sleep 1
mkdir -p "$(dirname "$out")"
import -window "$chart" "$out"
echo "picture in $out"
