#!/usr/bin/env bash
# Benchmark (not part of the tests): builds, then measures under a private
# Xvfb with a masked temporary HOME, side by side: morvik connected to the
# virtual card, the same with the desktop's accessibility bridge on (a private
# session bus with the accessibility services and a client listening to
# every event, as a desktop has), and the floor, the same
# window with nothing behind it showing the same changes at the same ticks
# (steady readings: none; changing ones: those of "Test Portów"). Prints
# CPU use, wake-ups, start-up time and peak memory with their ratios to the
# floor, and the poll rates, click-to-wire time, time to find the card,
# time to close and the duration of the card self-test; then `morvik --serve`
# with no display beside the window: CPU and wake-ups, idle and polling.
# Usage: scripts/bench.sh [seconds]   (default 20 per measure, six measures;
#        BUILD_DIR to pick the build, BENCH_PROGRAM to measure another morvik)
# Then the Windows program under Wine with its wineserver's CPU beside it,
# and against the Windows floor (MORVIK_BENCH_WINDOWS=0 skips it).
# MORVIK_BENCH_FLOORS=1: only the program against its floor, steady and
# changing, natively and under Wine (four measures each).
# MORVIK_BENCH_CHART=1: only the chart with 30 minutes of history, closed
# and open in turn at each span (natively).
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$top"

seconds=${1:-20}
dir=${BUILD_DIR:-$top/build}

cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVIK_TESTS=ON >/dev/null
cmake --build "$dir" -j "$jobs" --target morvik_bench morvik_control_bench
focus=()
[ "${MORVIK_BENCH_FLOORS:-0}" != 0 ] && focus=(--floors-only)
[ "${MORVIK_BENCH_CHART:-0}" != 0 ] && focus=(--chart-only) && MORVIK_BENCH_WINDOWS=0

# The program searches the COM ports: none of them may reach a real device.
sandbox

# Nothing of the caller's desktop: a session bus address that leads nowhere
# (the runs with the bridge on are given the one below), and the bridge is
# switched per run by the benchmark itself.
export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-session-bus
unset NO_AT_BRIDGE GTK_A11Y

# A private session bus with the accessibility bus launcher and registry, as
# a desktop with the bridge on has them. Stopped when the script ends.
a11y_pids=()
# The launcher's own bus (and the registry that bus starts) go with it.
stop_a11y() {
  local p c
  for p in "${a11y_pids[@]}"; do
    for c in $(pgrep -P "$p" 2>/dev/null); do
      kill $(pgrep -P "$c" 2>/dev/null) "$c" 2>/dev/null || true
    done
  done
  kill "${a11y_pids[@]}" 2>/dev/null || true
}
on_exit=stop_a11y
bus_info=$(dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1)
bus=$(sed -n 1p <<<"$bus_info")
a11y_pids+=("$(sed -n 2p <<<"$bus_info")")
DBUS_SESSION_BUS_ADDRESS=$bus /usr/libexec/at-spi-bus-launcher --launch-immediately \
  >"$work/a11y.log" 2>&1 &
a11y_pids+=("$!")
# The launcher has registered once the bus answers for it.
for _ in $(seq 1 100); do
  if DBUS_SESSION_BUS_ADDRESS=$bus dbus-send --session --print-reply --dest=org.a11y.Bus \
       /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1; then
    break
  fi
  sleep 0.1
done

# A client that listens to every event, as a desktop's shell or screen reader
# does: only then does the bridge send the events of the program's changes.
DBUS_SESSION_BUS_ADDRESS=$bus /usr/bin/python3 "$top/tests/e2e/a11y_listener.py" >>"$work/a11y.log" 2>&1 &
a11y_pids+=("$!")

MORVIK_BENCH_A11Y_BUS=$bus "$dir/tests/e2e/morvik_bench" --seconds "$seconds" \
  ${BENCH_PROGRAM:+--program "$BENCH_PROGRAM"} "${focus[@]}"
# The control endpoint: a write through it against a click, morvikctl set,
# a GET's round trip, CPU with no client and with ten idle subscribers.
[ ${#focus[@]} -eq 0 ] && "$dir/tests/e2e/morvik_control_bench" --seconds "$seconds"

# The same for the Windows program under Wine, beside the native figures
# (MORVIK_BENCH_WINDOWS=0 skips it). Its wineserver's CPU use is counted too.
if [ "${MORVIK_BENCH_WINDOWS:-1}" != 0 ]; then
  echo
  "$top/scripts/package-windows.sh" >/dev/null
  version=$(sed -n 's/^project(morvik VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
  mkdir -p "$work/zip"
  unzip -q "$top/dist/morvik-$version-win64.zip" -d "$work/zip"
  # The Windows floor, from the same build tree and stripped as the zip's
  # program is; it is not part of the zip or the installer.
  cmake --build "$top/build-msw" -j "$jobs" --target morvik_floor >/dev/null
  x86_64-w64-mingw32-strip -o "$work/morvik_floor.exe" "$top/build-msw/morvik_floor.exe"
  wine_prefix "$work/prefix"
  on_exit='stop_a11y; "$WINESERVER" -k >/dev/null 2>&1; "$WINESERVER" -w'
  MORVIK_E2E_WINE=$WINE MORVIK_E2E_PROGRAM=$work/zip/morvik.exe MORVIK_E2E_DOSDEVICES=$DOSDEVICES \
    "$dir/tests/e2e/morvik_bench" --seconds "$seconds" --floor "$work/morvik_floor.exe" "${focus[@]}"
  check_wine_prefix
fi
