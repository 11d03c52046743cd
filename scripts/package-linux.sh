#!/usr/bin/env bash
# Builds the program for release and writes the Debian package
# dist/morvik_<version>_amd64.deb with CPack; its dependencies are computed
# from the binaries (dpkg-shlibdeps). MORVIK_PACKAGE_BUILD_DIR picks the build
# folder (default build-package/).
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$top"

dir=${MORVIK_PACKAGE_BUILD_DIR:-$top/build-package}
build "$dir" -DCMAKE_BUILD_TYPE=Release -DMORVIK_TESTS=OFF -DMORVIK_WERROR=ON
rm -f "$top"/dist/morvik_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
deb=$(ls "$top"/dist/morvik_*_amd64.deb)
echo "package: ${deb#"$top"/}"
