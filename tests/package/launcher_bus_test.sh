#!/usr/bin/env bash
# The menu entry and its actions on a desktop without a tray: the launcher starts the program
# for an action, a second launch brings up the send window of the one running copy, and every
# action reaches its window or its question. Runs the program in namespaces of its own (its
# port, its system directory), with a display and a session bus of its own.
# Usage: launcher_bus_test.sh BUILD_DIR SYSTEM_DIR
set -uo pipefail
build=$1 system_dir=$2
launcher=$build/chatterwick2-launch-here

if [ -z "${CW_LAUNCHER_INNER:-}" ]; then
    [ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root (namespaces)" >&2; exit 77; }
    for tool in Xvfb xdotool dbus-run-session gdbus unshare flock; do
        command -v "$tool" >/dev/null || { echo "SKIP: $tool missing" >&2; exit 77; }
    done
    mkdir -p "$system_dir"
    CW_LAUNCHER_INNER=namespaces exec unshare --mount --net bash "$0" "$@"
fi

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

if [ "$CW_LAUNCHER_INNER" = namespaces ]; then
    ip link set lo up || fail "no loopback"
    work=$(mktemp -d)
    mkdir -p "$work/system"
    mount --bind "$work/system" "$system_dir" || fail "cannot bind over $system_dir"
    # No system bus: nothing is announced beyond this namespace.
    export DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/system_bus_socket
    export XDG_DATA_HOME=$work/data XDG_RUNTIME_DIR=$work/run
    mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
    Xvfb -displayfd 3 -screen 0 1024x600x24 3>"$work/display" >/dev/null 2>&1 &
    xvfb=$!
    for _ in $(seq 200); do
        [ -s "$work/display" ] && break
        sleep 0.05
    done
    [ -s "$work/display" ] || fail "Xvfb did not start"
    export DISPLAY=:$(head -n1 "$work/display")
    status=0
    CW_LAUNCHER_INNER=session WORK=$work dbus-run-session -- bash "$0" "$@" || status=$?
    kill "$xvfb" 2>/dev/null
    umount "$system_dir"
    rm -rf "$work"
    exit "$status"
fi

# Inside: a display without a tray, a private session bus.
data=$XDG_DATA_HOME/chatterwick2
send_title="Отправка сообщения > Chatterwick 2"

showing() { [ -n "$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null)" ]; }
wait_for() {
    local what=$1
    shift
    for _ in $(seq 300); do
        "$@" && return 0
        sleep 0.05
    done
    fail "timed out waiting for $what"
}
# The programs of this test: those running in its data directory.
copies() {
    local pid n=0
    for pid in $(pgrep -x chatterwick2); do
        [ "$(readlink "/proc/$pid/cwd")" = "$data" ] && n=$((n + 1))
    done
    echo "$n"
}
one_copy() { [ "$(copies)" -eq 1 ]; }

"$launcher" --action about >"$WORK/first.log" 2>&1 &
first=$!
wait_for "the about window after an action started the program" showing "О программе > Chatterwick 2"
one_copy || fail "$(copies) copies after the first launch"

timeout 30 "$launcher" || fail "a second launch failed"
wait_for "the send window after a second launch" showing "$send_title"
one_copy || fail "a second launch started another copy"
kill -0 "$first" || fail "the first launch ended"

for pair in "archive:Архив сообщений" "ignore-list:Игнор-лист" "settings:Настройки" \
    "send:$send_title"; do
    action=${pair%%:*} title=${pair#*:}
    [[ "$title" == *" > Chatterwick 2" ]] || title="$title > Chatterwick 2"
    timeout 30 "$launcher" --action "$action" || fail "--action $action failed"
    wait_for "the window of --action $action" showing "$title"
done

timeout 30 "$launcher" --action bogus 2>/dev/null
[ $? -eq 2 ] || fail "an unknown action was not refused"

# The exit question: No goes on, Yes ends the program as "Выход" does, saving its files.
answer_exit() {
    local key=$1 box
    timeout 30 "$launcher" --action quit || fail "--action quit failed"
    wait_for "the exit question" showing "Chatterwick 2"
    one_copy || fail "the program ended before the question was answered"
    box=$(xdotool search --onlyvisible --name "^Chatterwick 2\$" | head -n1)
    xdotool windowfocus --sync "$box" key "$key" 2>/dev/null || true
}
answer_exit Escape
wait_for "the question to close after No" eval '! showing "Chatterwick 2"'
one_copy || fail "the program ended on No"

answer_exit Return
status=0
wait "$first" || status=$?
[ "$status" -eq 0 ] || fail "the program ended with status $status after Yes"
[ "$(copies)" -eq 0 ] || fail "the program still runs after Yes"
[ -s "$system_dir/config.ini" ] || fail "no config.ini after the exit"
grep -q "already running" "$WORK/first.log" && fail "the first launch says: already running"
echo "launcher over the session bus: ok"
