#!/usr/bin/env bash
# The desktop integration files as the build configured them pass the validators the desktops
# and software centres use, and the icon theme holds every size the generator promises.
# Usage: files_test.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build=$1 source=$2
data=$build/data
app_id=org.chatterwick.Chatterwick2
failed=0

check() { # check WHAT COMMAND...: runs the command; any output or a failure fails the test
    local what=$1 out
    shift
    if ! out=$("$@" 2>&1) || [ -n "$out" ]; then
        echo "FAIL: $what" >&2
        printf '%s\n' "$out" >&2
        failed=1
    fi
}

for tool in desktop-file-validate appstreamcli man identify; do
    command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh test)" >&2; exit 1; }
done

check "menu entry" desktop-file-validate "$data/$app_id.desktop"
check "autostart entry" desktop-file-validate "$data/autostart/$app_id.desktop"
# Fails on warnings as well as errors; only the pedantic notes are allowed.
out=$(appstreamcli validate --no-net --no-color "$data/$app_id.metainfo.xml" 2>&1) ||
    { echo "FAIL: metainfo" >&2; printf '%s\n' "$out" >&2; failed=1; }
if grep -qE '^[EW]:' <<<"$out"; then
    echo "FAIL: metainfo warnings" >&2
    printf '%s\n' "$out" >&2
    failed=1
fi
# Only the warnings: the page itself goes nowhere.
# shellcheck disable=SC2069
man_warnings() { MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l "$1" 2>&1 >/dev/null; }
check "man page" man_warnings "$data/chatterwick2.1"

# The entries name the launcher and an icon the theme holds; the window class is the one the
# program's windows carry (the package test reads it off a running program).
for entry in "$data/$app_id.desktop" "$data/autostart/$app_id.desktop"; do
    grep -qx "Icon=$app_id" "$entry" || { echo "FAIL: $entry names another icon" >&2; failed=1; }
    grep -qE '^Exec=/.*/chatterwick2-launch$' "$entry" ||
        { echo "FAIL: $entry does not start the launcher" >&2; failed=1; }
done

icons=$source/data/icons/hicolor
[ -s "$icons/scalable/apps/$app_id.svg" ] || { echo "FAIL: no scalable icon" >&2; failed=1; }
for size in 16 22 24 32 48 64 128 256; do
    png=$icons/${size}x$size/apps/$app_id.png
    got=$(identify -format '%wx%h %[channels]' "$png" 2>&1)
    [[ $got == "${size}x$size srgba"* ]] || { echo "FAIL: $png is '$got'" >&2; failed=1; }
done

exit $failed
