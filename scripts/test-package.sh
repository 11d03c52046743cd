#!/usr/bin/env bash
# The Debian package: builds it (scripts/package-linux.sh), checks it with
# lintian and the desktop entry and AppStream validators, unpacks it and runs
# the unpacked morvik against the unpacked virtual card under a private Xvfb
# in a masked home, through the end-to-end test that connects and polls.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$top"

"$top/scripts/deps.sh" test
"$top/scripts/package-linux.sh"
deb=$(ls "$top"/dist/morvik_*_amd64.deb)

sandbox

if ! report=$(lintian --fail-on error --tag-display-limit 0 "$deb" 2>&1); then
  echo "$report" >&2; echo "lintian reports errors" >&2; exit 1
fi
grep -v 'root privileges' <<<"$report" || true
echo "lintian: no errors"

root=$work/unpacked
dpkg-deb -x "$deb" "$root"
desktop-file-validate "$root"/usr/share/applications/*.desktop
echo "desktop entry: valid"
appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml
# The icon under the desktop entry's name, in every size and as a drawing.
app_id=$(basename "$(ls "$root"/usr/share/applications/*.desktop)" .desktop)
for size in 16 22 24 32 48 64 128 256; do
  icon=$root/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png
  file "$icon" | grep -q "PNG image data, $size x $size" || { echo "bad icon $icon" >&2; exit 1; }
done
file "$root/usr/share/icons/hicolor/scalable/apps/$app_id.svg" | grep -q 'SVG Scalable Vector Graphics' ||
  { echo "no scalable icon $app_id.svg" >&2; exit 1; }
echo "icons: 16 to 256 px and scalable"
"$root/usr/bin/morvik" --version

# The unpacked program finds the unpacked card and polls it.
e2e=$top/build/tests/e2e/e2e_tests
[ -x "$e2e" ] || build "$top/build" -DMORVIK_WERROR=ON -DMORVIK_TESTS=ON
# A filter that matches nothing passes too: the one test must have run.
out=$(MORVIK_E2E_PROGRAM=$root/usr/bin/morvik MORVIK_E2E_CARD=$root/usr/bin/morvik-virtual-card \
  "$e2e" --gtest_brief=1 --gtest_filter='LiveProgramTest.MenuConnectFindsTheCardSetsItUpAndPollsIt' 2>&1) \
  || { echo "$out" >&2; exit 1; }
echo "$out"
grep -q '^\[  PASSED  \] 1 test\.' <<<"$out" || { echo "the unpacked program's test did not run" >&2; exit 1; }
