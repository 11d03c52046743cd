#!/usr/bin/env bash
# Builds what the Windows stages of scripts/test.sh need and what takes only
# the CPU: wxMSW (many minutes when it is not cached yet), morvik.exe with its
# zip and installer (scripts/package-windows.sh), the layout check and the
# serial link's tests cross-built for Wine (build-win). scripts/test.sh starts it early at the
# lowest priority, so that it runs on what the other stages leave idle (their
# waits on the display, the cards and the soaks' wall time); the Windows
# stages then find everything built and only check that it is up to date.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$top"

"$top/scripts/package-windows.sh"
echo "--- the layout check (build-msw)"
cmake --build "$top/build-msw" -j "$jobs" --target morvik_layout_check >/dev/null
echo "--- cross-build (build-win)"
build_win_link
