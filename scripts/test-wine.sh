#!/usr/bin/env bash
# The serial link built for Windows with MinGW-w64 and tested under Wine:
# CComm and the Win32 backend against pseudo-terminals that stand in for COM
# ports (null-modem pairs made with socat, and the virtual card of the native
# build). A stage of scripts/test.sh; runs on its own as well, and passes its
# arguments to the test program (scripts/test-wine.sh --gtest_filter=Win32*).
#
# Environment: MORVIK_VIRTUAL_CARD names the card's executable (default: the
# one of the native build in build/).
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$top"

# Where we may, the whole stage runs with the machine's serial devices as
# /dev/null: a second guard beside the Wine prefix, which links no COM number
# to them.
shield_serial_devices "$@"

for tool in socat x86_64-w64-mingw32-g++-posix; do
  command -v "$tool" >/dev/null || { echo "test-wine: $tool is missing (scripts/deps.sh)" >&2; exit 1; }
done
find_wine

card_bin=${MORVIK_VIRTUAL_CARD:-$top/build/virtual_card/morvik-virtual-card}
[ -x "$card_bin" ] || { echo "test-wine: no virtual card at $card_bin (build the native tree first)" >&2; exit 1; }

echo "--- cross-build (build-win)"
build_win_link
test_exe=$top/build-win/tests/serial/morvik_serial_win32_test.exe
[ -f "$test_exe" ] || { echo "test-wine: $test_exe was not built" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/morvik-wine.XXXXXX")
children=()
cleanup() {
  set +e
  if [ -d "${WINEPREFIX:-}" ]; then
    "$wineserver" -k >/dev/null 2>&1
    "$wineserver" -w >/dev/null 2>&1
  fi
  for pid in "${children[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${children[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Nothing here needs the user's home; a masked one keeps COM numbers away
# from real devices for the card as well.
export HOME=$work/home
masked_home "$HOME"

# A fresh prefix: the mount manager off and every COM number leading nowhere
# unless a line below takes it.
echo "--- Wine prefix"
wine_prefix "$work/prefix"
dosdev=$DOSDEVICES

# link_com N TARGET: COM<N> of the prefix is TARGET.
link_com() { ln -sfn "$2" "$dosdev/com$1"; }

# wait_for PATH...: until every path exists (at most 10 s each).
wait_for() {
  local p
  for p in "$@"; do
    for _ in $(seq 1 100); do [ -e "$p" ] && break; sleep 0.1; done
    [ -e "$p" ] || { echo "test-wine: $p did not appear" >&2; return 1; }
  done
}

# A null-modem pair: two pseudo-terminals joined by socat. Both slaves are
# held open here, so that a test closing its end does not hang the pair up.
pair() {
  local name=$1 port=$2 far=$3 hold
  socat pty,raw,echo=0,link="$work/$name.port" pty,raw,echo=0,link="$work/$name.far" \
    2>>"$work/socat.log" &
  children+=($!)
  wait_for "$work/$name.port" "$work/$name.far"
  exec {hold}<>"$work/$name.port"
  exec {hold}<>"$work/$name.far"
  link_com "$port" "$work/$name.port"
  link_com "$far" "$work/$name.far"
}

# A device that goes away: the virtual card hangs the line up after its
# second answer and ends; a new one comes up under the same COM number.
vanishing_card() {
  local com=$1
  (
    child=
    trap '[ -n "$child" ] && kill "$child" 2>/dev/null; exit 0' TERM
    while :; do
      "$card_bin" --hangup-after 2 "$com" >/dev/null 2>>"$work/card.err" &
      child=$!
      wait "$child"
      child=
      sleep 0.2
    done
  ) &
  children+=($!)
  link_com "$com" "$HOME/.morvik/ports/com$com"
}

echo "--- lines"
# Numbers the tests ask for by name (three digits among them), a pool for
# "any number", a stuck line, a vanishing card, the card, a number with no
# device and one that is no serial port.
lines="" pool=""
i=0
for entry in 7:31 100:32 254:33; do
  pair "line$i" "${entry%:*}" "${entry#*:}"; lines+="${lines:+,}$entry"; i=$((i + 1))
done
for entry in 11:41 12:42 13:43; do
  pair "line$i" "${entry%:*}" "${entry#*:}"; pool+="${pool:+,}$entry"; i=$((i + 1))
done
# Nobody reads the far end of this one: a device that takes no more bytes.
pair stuck 9 29
vanishing_card 8

card_com=201
"$card_bin" "$card_com" >"$work/card.out" 2>>"$work/card.err" &
children+=($!)
await_card "$work/card.out" || true
card_slave=$(sed -n 's/^ready //p' "$work/card.out")
[ -n "$card_slave" ] || { echo "test-wine: the virtual card did not start" >&2; cat "$work/card.err" >&2; exit 1; }
link_com "$card_com" "$card_slave"

# A COM number that leads to a plain file, which is no serial port.
: >"$work/plain-file"
link_com 202 "$work/plain-file"

export MORVIK_WINE_LINES=$lines MORVIK_WINE_POOL_LINES=$pool
export MORVIK_WINE_STUCK=9 MORVIK_WINE_VANISHING_CARD=8
export MORVIK_WINE_CARD=$card_com MORVIK_WINE_MASKED=200 MORVIK_WINE_NOT_A_PORT=202

check_wine_prefix

echo "--- tests under Wine"
status=0
timeout --kill-after=10 600 "$wine" "$test_exe" "$@" || status=$?
check_wine_prefix || status=1
if [ "$status" -ne 0 ] && [ -s "$work/socat.log" ]; then
  echo "--- socat log"; tail -n 20 "$work/socat.log"
fi
exit "$status"
