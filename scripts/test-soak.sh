#!/usr/bin/env bash
# A 2-minute soak of the main build (see scripts/soak.sh): the real program
# against the chaos-mode virtual card, driven as a user would. Runs as a stage
# of scripts/test.sh (which sets DISPLAY and a masked HOME); on its own it
# makes its own. SOAK_SEED replays another run (default 13), SOAK_SECONDS
# changes its length. The per-minute CPU use is printed, not judged: a test
# must not fail on how busy the machine is (scripts/soak.sh judges it). CPU
# while disconnected and idle is judged against a loose bound, and memory.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

[ -n "${DISPLAY:-}" ] && [ -L "${HOME:-}/.morvik/ports/com2" ] || sandbox
"$top/build/tests/e2e/morvik_soak" --seconds "${SOAK_SECONDS:-120}" --seed "${SOAK_SEED:-13}" \
  --cpu-figures-only
