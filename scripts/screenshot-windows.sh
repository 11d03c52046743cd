#!/usr/bin/env bash
# Takes a picture of the Windows program's main window under Wine at a
# display scale (default 144 DPI, 150 %): morvik.exe of build-msw/ (built by
# scripts/package-windows.sh) in a fresh prefix on a private Xvfb with a
# masked temporary HOME, on a 1920 x 1200 screen. Saves a PNG (default
# docs/morvik-windows-150.png).
# Usage: scripts/screenshot-windows.sh [out.png] [dpi]
set -euo pipefail
source "$(dirname "$0")/lib.sh"

out=${1:-$top/docs/morvik-windows-150.png}
dpi=${2:-144}
for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
exe=$top/build-msw/app/morvik.exe
[ -f "$exe" ] || { echo "no $exe (scripts/package-windows.sh builds it)" >&2; exit 1; }

pid=
on_exit='[ -n "$pid" ] && kill "$pid" 2>/dev/null; [ -n "${WINESERVER:-}" ] && "$WINESERVER" -k 2>/dev/null; wait 2>/dev/null'
# The program must never reach a real serial device of this machine.
MORVIK_XVFB_SCREEN=1920x1200x24 sandbox
wine_prefix "$work/prefix"
set_wine_dpi "$dpi"

"$WINE" "$exe" >"$work/log" 2>&1 &
pid=$!
win=$(timeout 60 xdotool search --sync --onlyvisible --name '^Morvik$' 2>/dev/null | head -n 1 || true)
[ -n "$win" ] || { cat "$work/log" >&2; echo "no window after 60 s" >&2; exit 1; }
# Time for the first activation to draw the disconnected state.
sleep 2
mkdir -p "$(dirname "$out")"
import -window "$win" "$out"
echo "picture of the window at $dpi DPI in $out ($(xdotool getwindowgeometry "$win" | sed -n 's/.*Geometry: //p'))"
