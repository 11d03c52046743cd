#!/usr/bin/env bash
# Tries the program without the hardware: installs what is missing, builds,
# makes a temporary home whose COM numbers reach nothing but the virtual card
# (on COM1), and runs morvik there in the foreground. The card stops when the
# program ends. Arguments are passed on to morvik.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$top"

"$top/scripts/deps.sh" run

# The tests need GoogleTest's sources, which a run does not install; leave a
# test build of build/ as it is.
tests=OFF
[ -d /usr/src/googletest ] && tests=ON
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVIK_TESTS=$tests >/dev/null
cmake --build "$top/build" -j "$jobs" --target morvik morvik-virtual-card

work=$(mktemp -d)
card_pid=
cleanup() {
  if [ -n "$card_pid" ]; then
    kill "$card_pid" 2>/dev/null || true
    wait "$card_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# No COM number may lead to a real device of this machine.
export HOME=$work/home
masked_home "$HOME"

"$top/build/virtual_card/morvik-virtual-card" 1 >"$work/card.out" &
card_pid=$!
if ! await_card "$work/card.out" "$card_pid"; then
  echo "run.sh: the virtual card did not start" >&2
  exit 1
fi
echo "virtual card on COM1 ($(sed -n 's/^ready //p' "$work/card.out"))"

"$top/build/app/morvik" "$@"
