#!/usr/bin/env bash
# Soak run (not part of the tests; scripts/test-soak.sh runs a short one):
# builds, then runs morvik for a while against the virtual card in its chaos
# mode under a private Xvfb with a masked temporary HOME, acting as a user at
# random, and prints what it did and every failure with its seed.
# Usage: scripts/soak.sh [minutes]   (default 10; SOAK_SEED to replay a run,
#        SOAK_SECONDS for a run shorter than a minute, BUILD_DIR for the build,
#        SOAK_RECONNECT=1 for the program with "Łącz ponownie samoczynnie" on:
#        cards back after a hang-up then count as reconnects)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$top"

minutes=${1:-10}
seconds=${SOAK_SECONDS:-$((minutes * 60))}
dir=${BUILD_DIR:-$top/build}

if [ -z "${SOAK_NO_BUILD:-}" ]; then
  cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVIK_TESTS=ON >/dev/null
  cmake --build "$dir" -j "$jobs" --target morvik_soak >/dev/null
fi

# The program searches the COM ports: none of them may reach a real device.
sandbox

args=(--seconds "$seconds")
[ -n "${SOAK_SEED:-}" ] && args+=(--seed "$SOAK_SEED")
[ -n "${SOAK_CHAOS_PERIOD:-}" ] && args+=(--chaos-period "$SOAK_CHAOS_PERIOD")
[ -n "${SOAK_RECONNECT:-}" ] && args+=(--reconnect)
"$dir/tests/e2e/morvik_soak" "${args[@]}"
