#!/usr/bin/env bash
# Builds the suite and the fuzz targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer into build-asan (one build serves both).
# Usage: build-sanitized.sh [extra cmake args...]
set -euo pipefail
cd "$(dirname "$0")/.."
CC=clang CXX=clang++ scripts/build.sh build-asan -DCW_SANITIZE=address -DCW_BUILD_FUZZ=ON \
    -DCW_WERROR=ON -DCW_BUILD_TESTS=ON -DCW_BUILD_BENCH=OFF \
    -DCHATTERWICK_SYSTEM_DIR="$PWD/build-asan/system" "$@"
