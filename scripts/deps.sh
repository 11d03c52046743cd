#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, and
# only those that are missing. Usage: scripts/deps.sh [run|test]
set -euo pipefail

what=${1:-test}
pkgs=(build-essential cmake pkg-config libwxgtk3.2-dev libx11-dev)
if [ "$what" = run ]; then
  pkgs+=()
else
  pkgs+=(googletest xvfb xauth xdotool x11-utils imagemagick socat
         clang libclang-rt-14-dev
         g++-mingw-w64-x86-64 wine64
         lintian desktop-file-utils appstream dpkg-dev file)
fi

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
