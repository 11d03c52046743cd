#!/usr/bin/env bash
# Runs a test program with GTK drawing at twice the scale, on a private X
# screen as large as a HiDPI laptop's (2560 x 1600, a 1280 x 800 desktop), so
# that the window fits on it as it would there. The scripts clear GDK_SCALE
# for every other test; here it is set on purpose.
set -euo pipefail
source "$(dirname "$0")/../../scripts/lib.sh"
MORVIK_XVFB_SCREEN=2560x1600x24 start_xvfb
trap 'kill "$XVFB_PID" 2>/dev/null; rm -rf "$XDG_RUNTIME_DIR"' EXIT
export GDK_SCALE=2
"$@"
