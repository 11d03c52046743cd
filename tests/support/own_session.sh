#!/usr/bin/env bash
# own_session.sh TEST [ARGS...]: runs one test process with an X display, a
# masked home and a runtime folder of its own, all gone when it ends. Tests
# that drive windows, the pointer and the keyboard focus, or start the
# program and its virtual cards on COM numbers, then need no other test to
# wait: CTest runs them side by side.
set -uo pipefail
# Listing the tests needs none of it.
for a in "$@"; do
  [ "$a" = --gtest_list_tests ] && exec "$@"
done
source "$(dirname "$0")/../../scripts/lib.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/morvik-test.XXXXXX")
end() {
  if [ -n "${XVFB_PID:-}" ]; then kill "$XVFB_PID" 2>/dev/null; fi
  rm -rf "$work" "${XDG_RUNTIME_DIR:-}"
}
trap end EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
export HOME=$work/home
masked_home "$HOME"
start_xvfb || exit 1
"$@"
