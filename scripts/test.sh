#!/usr/bin/env bash
# Installs what the tests need, builds with warnings as errors and runs the whole suite; then
# builds it again with clang, AddressSanitizer and UndefinedBehaviorSanitizer (build-asan),
# runs it there (end-to-end tests included) and runs each fuzz target briefly. Extra arguments go to both ctest runs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
# The tests run the real program too: it keeps config.ini in the build's own directory.
scripts/build.sh build-test -DCW_WERROR=ON -DCW_BUILD_TESTS=ON -DCW_BUILD_BENCH=ON \
    -DCHATTERWICK_SYSTEM_DIR="$PWD/build-test/system"
(cd build-test && ctest --output-on-failure --timeout 600 "$@")

scripts/build-sanitized.sh
# Any report stops the program that made it (-fno-sanitize-recover=all, halt_on_error), so it
# fails its test; leaks inside the listed system libraries are the only ones let through.
export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1
export LSAN_OPTIONS=suppressions=$PWD/tools/sanitizers/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The end-to-end tests run the sanitized program too: a report ends it, which fails the test.
# The package test installs the release package, which the sanitized build does not change.
cd build-asan
ctest --output-on-failure --timeout 600 -LE package_root "$@"
