#!/usr/bin/env bash
# Benchmark (not part of the tests): builds, then runs morvik connected to the
# virtual card for a fixed time under a private Xvfb with a masked temporary
# HOME, and prints CPU use, tick and poll cycle rates, click-to-wire time,
# time to find the card and peak memory.
# Usage: scripts/bench.sh [seconds]   (default 20; BUILD_DIR to pick the build)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$top"

seconds=${1:-20}
dir=${BUILD_DIR:-$top/build}

cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVIK_TESTS=ON >/dev/null
cmake --build "$dir" -j "$jobs" --target morvik_bench

# The program searches the COM ports: none of them may reach a real device.
sandbox

"$dir/tests/e2e/morvik_bench" --seconds "$seconds"
