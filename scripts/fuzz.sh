#!/usr/bin/env bash
# Runs one fuzz target for a while: fuzz.sh TARGET [SECONDS]   (SECONDS 0: until stopped)
# TARGET is the name of a fuzz/TARGET_fuzz.cpp. The seeds in fuzz/corpus/TARGET are read;
# new inputs go to build-asan/fuzz/work/TARGET/corpus, findings to .../artifacts.
# Reproduce a finding: build-asan/fuzz/fuzz_TARGET FILE
# (--binary FILE and --work DIR are for the test that runs it from an existing build.)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
binary=
work=
while [ $# -gt 0 ]; do
    case $1 in
    --binary) binary=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    *) break ;;
    esac
done
[ $# -ge 1 ] || { sed -n '2,6p' "$0" >&2; exit 2; }
name=$1
seconds=${2:-60}
[ -f "$root/fuzz/${name}_fuzz.cpp" ] || { echo "No fuzz target $name" >&2; exit 2; }
if [ -z "$binary" ]; then
    "$root/scripts/build-sanitized.sh"
    binary=$root/build-asan/fuzz/fuzz_$name
fi
work=${work:-$root/build-asan/fuzz/work/$name}
mkdir -p "$work/corpus" "$work/artifacts"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tools/sanitizers/lsan.supp}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
args=(-timeout=10 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1
    "-artifact_prefix=$work/artifacts/")
[ "$seconds" -gt 0 ] && args+=("-max_total_time=$seconds")
exec "$binary" "${args[@]}" "$work/corpus" "$root/fuzz/corpus/$name"
