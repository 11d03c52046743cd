#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, and
# only those that are missing. Usage: scripts/deps.sh [run|test|windows|spreadsheet]
set -euo pipefail

what=${1:-test}
# libgtk-3-dev: the program also speaks to wxGTK's toolkit itself. GTK draws
# its radio and check marks from SVG: without the SVG loader and the MIME
# database (recommended, not required, by GTK) they go missing.
# librsvg2-bin: rsvg-convert renders the program's icon (ui/morvik.svg) in
# the build; python3 scales its in-between sizes (ui/grid_png.py).
pkgs=(build-essential cmake pkg-config libwxgtk3.2-dev libgtk-3-dev libx11-dev fonts-dejavu-core
      librsvg2-common shared-mime-info librsvg2-bin python3)
# The Windows program: wxMSW from Debian's source package, MinGW-w64, NSIS;
# python3 writes its icon files (ui/make_ico.py); icoutils reads them back
# out of morvik.exe in the Windows stage.
windows=(g++-mingw-w64-x86-64 dpkg-dev xz-utils ninja-build nsis zip unzip python3 icoutils)
# The spreadsheet test (scripts/test-spreadsheet.sh): LibreOffice Calc's
# smallest package, which converts a CSV file without a display.
spreadsheet=(libreoffice-calc-nogui python3)
if [ "$what" = run ]; then
  pkgs+=()
elif [ "$what" = windows ]; then
  pkgs+=("${windows[@]}")
else
  pkgs+=("${windows[@]}")
  pkgs+=(googletest xvfb xauth xdotool x11-utils imagemagick socat
         clang libclang-rt-14-dev dbus-daemon at-spi2-core
         g++-mingw-w64-x86-64 wine64
         lintian desktop-file-utils appstream dpkg-dev file)
  pkgs+=("${spreadsheet[@]}")
fi

# The benchmark's run with the accessibility bridge on: a session bus, the
# accessibility bus and registry, and a client that listens to the events.
if [ "$what" != run ]; then
  pkgs+=(dbus-daemon dbus-bin at-spi2-core python3 python3-gi gir1.2-atspi-2.0 procps)
fi

[ "$what" = spreadsheet ] && pkgs=("${spreadsheet[@]}")

missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}" >&2
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
