#!/usr/bin/env bash
# Takes a picture of the main window: builds if needed, starts morvik under a
# private Xvfb with a masked temporary HOME, waits for the window and saves
# it as a PNG (default docs/morvik-window.png). Prints how long the window
# took to appear. MORVIK_BUILD_DIR picks the build folder (default build/).
set -euo pipefail
source "$(dirname "$0")/lib.sh"

out=${1:-$top/docs/morvik-window.png}
dir=${MORVIK_BUILD_DIR:-$top/build}
for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

# Only the program is needed for the picture.
[ -f "$dir/CMakeCache.txt" ] || cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" -j "$jobs" --target morvik >/dev/null
program=$dir/app/morvik
[ -x "$program" ] || { echo "no program at $program" >&2; exit 1; }

pid=
on_exit='[ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null'
# The program must never reach a real serial device of this machine.
sandbox

start=$(date +%s%N)
"$program" >"$work/log" 2>&1 &
pid=$!
win=
for _ in $(seq 1 500); do
  win=$(xdotool search --onlyvisible --name '^Morvik$' 2>/dev/null | head -n 1 || true)
  [ -n "$win" ] && break
  kill -0 "$pid" 2>/dev/null || { cat "$work/log" >&2; echo "morvik ended early" >&2; exit 1; }
  sleep 0.02
done
[ -n "$win" ] || { echo "no window after 10 s" >&2; exit 1; }
shown_ms=$(( ($(date +%s%N) - start) / 1000000 ))

# Give the first activation time to draw the disconnected state.
sleep 1
mkdir -p "$(dirname "$out")"
import -window "$win" "$out"
echo "window shown after ${shown_ms} ms; picture in $out"
if [ -s "$work/log" ]; then
  echo "program output:" >&2
  cat "$work/log" >&2
fi
