#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the main build under a
# private Xvfb, the sanitizer builds, the fuzz run and the Windows build of the
# serial link under Wine.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$top"

"$top/scripts/deps.sh" test

# Nothing of the tests may reach the machine's own serial devices.
sandbox

stage() { printf '\n=== %s\n' "$*"; }

stage "build"
build "$top/build" -DMORVIK_WERROR=ON -DMORVIK_TESTS=ON
stage "tests"
ctest --test-dir "$top/build" -j "$jobs" --output-on-failure

for s in "$top"/scripts/test-*.sh; do
  [ -e "$s" ] || continue
  stage "$(basename "$s" .sh)"
  bash "$s"
done
