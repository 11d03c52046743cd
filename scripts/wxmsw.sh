#!/usr/bin/env bash
# Builds wxWidgets for Windows (wxMSW 3.2, static, only the base and core
# libraries the program needs) from Debian's own source package with the
# project's MinGW-w64 toolchain, and prints the folder it is installed in
# (give it to CMake as CMAKE_PREFIX_PATH).
#
# The result is kept in a cache folder keyed by the source version and the
# build recipe, so only the first run on a machine compiles (many minutes);
# later runs take a moment and need no network. The cache is
# $MORVIK_CACHE, else /var/cache/morvik when it can be written, else
# ~/.cache/morvik. Nothing of the machine's apt configuration is changed:
# the source comes through a temporary deb-src list of the machine's own
# mirror, and apt checks it against the mirror's signed index.
#
# Usage: scripts/wxmsw.sh        (messages go to stderr, the prefix to stdout)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# The source package, pinned so that every machine builds the same library.
pkg=wxwidgets3.2
version=${WXMSW_VERSION:-3.2.2+dfsg-2}

# Only base and core: no network, XML, HTML, OpenGL or media libraries, no
# image formats but the built-in ones (the program's icons are ICO resources),
# and none of the bundled third-party libraries (Debian's tarball lacks them).
options=(
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE=-O2 -DCMAKE_CXX_FLAGS_RELEASE=-O2
  -DwxBUILD_SHARED=OFF -DwxBUILD_MONOLITHIC=OFF -DwxBUILD_PRECOMP=ON
  -DwxBUILD_SAMPLES=OFF -DwxBUILD_TESTS=OFF -DwxBUILD_DEMOS=OFF
  -DwxBUILD_BENCHMARKS=OFF -DwxBUILD_INSTALL=ON
  -DwxUSE_LIBPNG=OFF -DwxUSE_LIBJPEG=OFF -DwxUSE_LIBTIFF=OFF -DwxUSE_ZLIB=OFF
  -DwxUSE_EXPAT=OFF -DwxUSE_REGEX=OFF -DwxUSE_NANOSVG=OFF -DwxUSE_LIBLZMA=OFF
  -DwxUSE_XML=OFF -DwxUSE_XRC=OFF -DwxUSE_HTML=OFF -DwxUSE_WEBVIEW=OFF
  -DwxUSE_AUI=OFF -DwxUSE_PROPGRID=OFF -DwxUSE_RIBBON=OFF -DwxUSE_RICHTEXT=OFF
  -DwxUSE_STC=OFF -DwxUSE_MEDIACTRL=OFF -DwxUSE_OPENGL=OFF
  -DwxUSE_DEBUGREPORT=OFF -DwxUSE_SOCKETS=OFF -DwxUSE_IPC=OFF -DwxUSE_URL=OFF
  -DwxUSE_PROTOCOL=OFF -DwxUSE_FS_INET=OFF -DwxUSE_WEBREQUEST=OFF
  -DwxUSE_ARTPROVIDER_TANGO=OFF -DwxUSE_HELP=OFF -DwxUSE_SVG=OFF
  -DwxUSE_WXHTML_HELP=OFF
)

toolchain=$top/cmake/mingw-w64-x86_64.cmake
compiler=$(x86_64-w64-mingw32-g++-posix --version 2>/dev/null | head -n 1 || true)
key=$( { echo "$version"; printf '%s\n' "${options[@]}"; echo "$compiler";
         cat "$toolchain"; } | sha256sum | cut -c1-16)
name=wxmsw-${version//[^A-Za-z0-9.]/_}-$key

cache=${MORVIK_CACHE:-}
if [ -z "$cache" ]; then
  cache=/var/cache/morvik
  if ! mkdir -p "$cache" 2>/dev/null || [ ! -w "$cache" ]; then
    cache=${XDG_CACHE_HOME:-$HOME/.cache}/morvik
  fi
fi
mkdir -p "$cache"
prefix=$cache/$name

# One build at a time per cache entry: a second run waits and reuses it.
exec 9>"$prefix.lock"
flock 9
if [ -f "$prefix/.complete" ]; then
  echo "wxMSW $version: cached in $prefix" >&2
  echo "$prefix"; exit 0
fi

start=$SECONDS
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The machine's own Debian mirror and keyring for its release (deb822 or
# one-line sources), taken as they are.
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
mirror=$(
  for f in /etc/apt/sources.list.d/*.sources; do if [ -f "$f" ]; then cat "$f"; echo; fi; done |
  awk -v c="$codename" '
    function flush() { if (t ~ /(^| )deb( |$)/ && (" " s " ") ~ (" " c " ") && u != "" && !found)
                         { print u, k; found = 1 }
                       t = s = u = k = "" }
    /^[ \t]*$/ { flush(); next }
    /^Types:/ { sub(/^Types:[ \t]*/, ""); t = $0 }
    /^Suites:/ { sub(/^Suites:[ \t]*/, ""); s = $0 }
    /^URIs:/ { u = $2 }
    /^Signed-By:/ { k = $2 }
    END { flush() }'
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do if [ -f "$f" ]; then cat "$f"; fi; done |
  awk -v c="$codename" '
    $1 == "deb" { k = ""; i = 2
      if ($2 ~ /^\[/) { while (i <= NF) { if ($i ~ /^signed-by=/) { k = $i; sub(/^signed-by=/, "", k); sub(/\]$/, "", k) }
                                          if ($i ~ /\]$/) { i++; break } i++ } }
      if ($(i+1) == c) { print $i, k; exit } }'
)
read -r uri keyring <<<"$(echo "$mirror" | head -n 1)"
if [ -z "${uri:-}" ]; then
  echo "wxmsw.sh: no Debian mirror for '$codename' in /etc/apt/sources*" >&2; exit 1
fi
opts="[${keyring:+signed-by=$keyring}]"
[ "$opts" = "[]" ] && opts=
echo "deb-src $opts $uri $codename main" >"$tmp/sources.list"
mkdir -p "$tmp/lists/partial" "$tmp/src"
# apt downloads as the caller: its sandbox user could neither write in this
# private folder nor, in some containers, resolve the mirror's name.
apt=(apt-get -qq -o APT::Sandbox::User="$(id -un)" -o "Dir::Etc::SourceList=$tmp/sources.list"
     -o Dir::Etc::SourceParts=/dev/null -o "Dir::State::Lists=$tmp/lists")

echo "wxMSW $version: fetching the source from $uri" >&2
"${apt[@]}" update
(cd "$tmp/src" && "${apt[@]}" source --download-only "$pkg=$version")
# apt has checked the files against the signed index; dpkg-source's own
# check of the uploader's signature has no keyring here and only warns.
dpkg-source -q -x --skip-debianization "$tmp/src/${pkg}_${version#*:}.dsc" "$tmp/wx" >/dev/null 2>&1

echo "wxMSW $version: building (base, core) into $prefix" >&2
gen=()
command -v ninja >/dev/null && gen=(-G Ninja)
log=$tmp/build.log
if ! { cmake -S "$tmp/wx" -B "$tmp/build" "${gen[@]}" \
         -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix" \
         "${options[@]}" &&
       cmake --build "$tmp/build" -j "$(nproc 2>/dev/null || echo 2)" &&
       rm -rf "$prefix" && cmake --install "$tmp/build"; } >"$log" 2>&1; then
  tail -n 60 "$log" >&2
  echo "wxmsw.sh: the wxMSW build failed" >&2; exit 1
fi
printf '%s\n' "$version" "${options[@]}" >"$prefix/.complete"
echo "wxMSW $version: built in $(( (SECONDS - start) / 60 )) min $(( (SECONDS - start) % 60 )) s" >&2
echo "$prefix"
