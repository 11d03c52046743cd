#!/usr/bin/env bash
# Builds the Windows program and its two downloads:
#   dist/morvik-<version>-win64.zip   morvik.exe, morvikctl.exe and a short read-me
#   dist/morvik-<version>-setup.exe   the installer (NSIS)
# wxMSW comes from scripts/wxmsw.sh (built once per machine, then cached);
# morvik.exe and morvikctl.exe (the console tool that drives the card through
# a running morvik.exe) are cross-built with MinGW-w64 into build-msw/,
# statically linked.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$top"

"$top/scripts/deps.sh" windows

version=$(sed -n 's/^project(morvik VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "package-windows: no version in CMakeLists.txt" >&2; exit 1; }

wx=$(nice -n 10 "$top/scripts/wxmsw.sh")

echo "--- morvik.exe (build-msw)"
# File by file, not in batches (scripts/lib.sh): built in batches, the
# program failed the Wine soak's quiet comparison twice in five runs (the
# card held RC1 as an input where the window showed an output), for a cause
# not yet found; built file by file it has not.
MORVIK_UNITY=OFF build "$top/build-msw" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" \
  -DwxWidgets_DIR="$wx/lib/cmake/wxWidgets" -DCMAKE_BUILD_TYPE=Release -DMORVIK_TESTS=OFF -DMORVIK_WERROR=ON
exe=$top/build-msw/app/morvik.exe
ctl=$top/build-msw/control/morvikctl.exe
for f in "$exe" "$ctl"; do
  [ -f "$f" ] || { echo "package-windows: $f was not built" >&2; exit 1; }
done

dist=$top/dist
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$dist"
x86_64-w64-mingw32-strip -o "$stage/morvik.exe" "$exe"
x86_64-w64-mingw32-strip -o "$stage/morvikctl.exe" "$ctl"
# The read-me with Windows line ends and a byte-order mark, so that every
# Notepad shows its Polish letters.
{ printf '\xef\xbb\xbf'; sed "s/@VERSION@/$version/g" "$top/scripts/windows/README.txt.in"; } >"$stage/README.txt"

# Same input, same archive: fixed time stamps, no extra attributes.
stamp=$(git -C "$top" log -1 --format=%ct 2>/dev/null || echo 315532800)
touch -d "@$stamp" "$stage/morvik.exe" "$stage/morvikctl.exe" "$stage/README.txt"
zip_file=$dist/morvik-$version-win64.zip
rm -f "$zip_file"
(cd "$stage" && zip -q -X "$zip_file" morvik.exe morvikctl.exe README.txt)

setup=$dist/morvik-$version-setup.exe
makensis -V2 -NOCD -DVERSION="$version" -DSTAGE="$stage" -DICON="$top/build-msw/ui/icons/morvik.ico" \
  -DOUTFILE="$setup" "$top/scripts/windows/morvik.nsi" >/dev/null

for f in "$zip_file" "$setup"; do
  echo "wrote ${f#"$top"/} ($(( $(stat -c %s "$f") / 1024 )) KiB)"
done
