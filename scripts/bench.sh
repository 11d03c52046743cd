#!/usr/bin/env bash
# Benchmark (not part of the tests): builds, then runs morvik connected to the
# virtual card for a fixed time under a private Xvfb with a masked temporary
# HOME, and prints CPU use, tick and poll cycle rates, click-to-wire time,
# time to find the card and peak memory; then the same for the Windows
# program under Wine.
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

# The same for the Windows program under Wine, beside the native figures
# (MORVIK_BENCH_WINDOWS=0 skips it). Its wineserver's CPU use is counted too.
if [ "${MORVIK_BENCH_WINDOWS:-1}" != 0 ]; then
  echo
  "$top/scripts/package-windows.sh" >/dev/null
  version=$(sed -n 's/^project(morvik VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
  mkdir -p "$work/zip"
  unzip -q "$top/dist/morvik-$version-win64.zip" -d "$work/zip"
  wine_prefix "$work/prefix"
  on_exit='"$WINESERVER" -k >/dev/null 2>&1; "$WINESERVER" -w'
  MORVIK_E2E_WINE=$WINE MORVIK_E2E_PROGRAM=$work/zip/morvik.exe MORVIK_E2E_DOSDEVICES=$DOSDEVICES \
    "$dir/tests/e2e/morvik_bench" --seconds "$seconds"
  check_wine_prefix
fi
