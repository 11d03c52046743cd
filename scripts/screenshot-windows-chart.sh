#!/usr/bin/env bash
# Takes a picture of the Windows program's chart window under Wine at a
# display scale (default 144 DPI, 150 %): morvik.exe of build-msw/ (built by
# scripts/package-windows.sh) in a fresh prefix on a private Xvfb with a
# masked temporary HOME, connected to the virtual card of the native build
# (build/) on COM1, the chart opened from "Pomiary" > "Wykres…" with the
# keyboard. Saves a PNG (default docs/morvik-windows-chart-150.png).
# Usage: scripts/screenshot-windows-chart.sh [out.png] [dpi]
# Also prints the sizes of the icons Wine gives the chart window's title.
# MORVIK_CHART_SECONDS: how long the readings run before the picture (40).
set -euo pipefail
source "$(dirname "$0")/lib.sh"

out=${1:-$top/docs/morvik-windows-chart-150.png}
dpi=${2:-144}
run_for=${MORVIK_CHART_SECONDS:-40}
for tool in Xvfb xdotool xprop import; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
exe=$top/build-msw/app/morvik.exe
card=$top/build/virtual_card/morvik-virtual-card
[ -f "$exe" ] || { echo "no $exe (scripts/package-windows.sh builds it)" >&2; exit 1; }
[ -x "$card" ] || { echo "no $card (build the native tree first)" >&2; exit 1; }

pid= cpid=
# Only this script's own children are waited for: a bare wait would wait
# for the X server too, which ends after this.
on_exit='[ -n "$pid" ] && kill "$pid" 2>/dev/null; [ -n "${WINESERVER:-}" ] && "$WINESERVER" -k 2>/dev/null
         [ -n "$cpid" ] && kill "$cpid" 2>/dev/null; wait $pid $cpid 2>/dev/null'
# The program must never reach a real serial device of this machine: the
# masked home, and a prefix whose only COM number that leads anywhere is the
# virtual card's.
MORVIK_XVFB_SCREEN=1920x1200x24 sandbox
wine_prefix "$work/prefix"
set_wine_dpi "$dpi"

"$card" --trace "$work/trace" 1 >"$work/card.log" 2>&1 &
cpid=$!
await_card "$work/card.log" "$cpid" || { cat "$work/card.log" >&2; echo "no virtual card" >&2; exit 1; }
ln -sfn "$HOME/.morvik/ports/com1" "$DOSDEVICES/com1"
check_wine_prefix

"$WINE" "$exe" --connect >"$work/log" 2>&1 &
pid=$!
win=$(timeout 60 xdotool search --sync --onlyvisible --name '^Morvik$' 2>/dev/null | head -n 1 || true)
[ -n "$win" ] || { cat "$work/log" >&2; echo "no window after 60 s" >&2; exit 1; }

# Keys sent while the search holds the window are dropped: wait until the
# card is being polled (its trace grows), then open the chart, early, as it
# shows the history from the card's finding on; once more if the keys were
# lost.
for _ in $(seq 1 300); do [ "$(wc -l <"$work/trace" 2>/dev/null || echo 0)" -ge 40 ] && break; sleep 0.1; done
chart=
for _ in 1 2 3 4 5; do
  xdotool windowfocus --sync "$win" key Escape Escape F10 Right Right Down Return
  chart=$(timeout 10 xdotool search --sync --onlyvisible --name 'wykres$' 2>/dev/null | head -n 1 || true)
  [ -n "$chart" ] && break
done
[ -n "$chart" ] || { cat "$work/log" >&2; echo "no chart window" >&2; exit 1; }
sleep "$run_for"
xdotool windowraise "$chart"
# The pointer off the plot (it would add its cursor line and readout): just
# below the window, or the screen's corner where the window reaches the bottom.
eval "$(xdotool getwindowgeometry --shell "$chart")"
if [ $((Y + HEIGHT + 20)) -lt 1200 ]; then xdotool mousemove "$X" $((Y + HEIGHT + 20)); else xdotool mousemove 1919 1199; fi
sleep 1
mkdir -p "$(dirname "$out")"
import -window "$chart" "$out"
echo "picture of the chart at $dpi DPI in $out ($(xdotool getwindowgeometry "$chart" | sed -n 's/.*Geometry: //p'))"
echo "the chart window's icons: $(xprop -id "$chart" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | tr '\n' ' ')"
