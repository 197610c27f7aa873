#!/usr/bin/env bash
# Builds the Debian package: package.sh [OUTDIR]   (default build; the package lands in OUTDIR)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build}
out=$(mkdir -p "$out" && cd "$out" && pwd)

scripts/install-deps.sh package
# Warnings as errors as in the test build, so that a compiler cache shares their objects.
scripts/build.sh "$out/deb" -DCMAKE_INSTALL_PREFIX=/usr -DCW_BUILD_TESTS=OFF \
    -DCW_BUILD_BENCH=OFF -DCW_WERROR=ON -DCHATTERWICK_SYSTEM_DIR=/var/lib/chatterwick2
(cd "$out/deb" && cpack -G DEB >/dev/null)
deb=$(ls "$out"/deb/chatterwick2_*.deb)
mv -f "$deb" "$out/"
echo "$out/$(basename "$deb")"
