#!/usr/bin/env bash
# Takes the screenshots in docs/ on a private X display with a tray (Xvfb + icewm, and picom
# for translucency when it is installed), and checks on the way what a user sees: a name typed
# into the ignore list goes in upper case and "OK" writes ignorlist.ini; the settings window
# shows the port notice and its changes reach config.ini at exit; "OK" closes the about
# window; a right click on each window's title bar opens its system menu.
# Usage: tools/screenshots.sh [BUILD_DIR]   (default build-test; needs xvfb icewm imagemagick
#        xdotool x11-utils netcat-openbsd, as scripts/install-deps.sh test installs)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(cd "${1:-build-test}" && pwd)
program=$build/chatterwick2
system_dir=$build/system
docs=$root/docs
work=$(mktemp -d /tmp/cw-shots.XXXXXX)
pids=()

log() { printf '%s\n' "$*"; }
fail() {
    log "FAILED: $*"
    DISPLAY=:$display import -window root "$work/failure.png" 2>/dev/null || true
    log "the screen at the failure: $work/failure.png"
    exit 1
}
cleanup() {
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill -TERM "${pids[i]}" 2>/dev/null || true; done
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        local n=0
        while kill -0 "${pids[i]}" 2>/dev/null && ((n++ < 50)); do sleep 0.1; done
        kill -KILL "${pids[i]}" 2>/dev/null || true
    done
}
trap cleanup EXIT

# wait_until SECONDS WHAT COMMAND...: polls the command until it holds.
wait_until() {
    local limit=$1 what=$2 n
    shift 2
    for ((n = 0; n < limit * 10; n++)); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    fail "$what"
}

[ -x "$program" ] || fail "no program at $program (build it first)"
for tool in Xvfb icewm import xdotool xwininfo xprop nc iconv; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh test)"
done

# A display of our own.
display=140
while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; do display=$((display + 1)); done
export DISPLAY=:$display
Xvfb "$DISPLAY" -screen 0 1024x600x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
wait_until 10 "the X server" xwininfo -root
unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY
export HOME=$work/home XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/home/.config
export LANG=C.UTF-8
mkdir -p "$HOME" && mkdir -m 0700 -p "$XDG_RUNTIME_DIR"
icewm >"$work/icewm.log" 2>&1 &
pids+=($!)
wait_until 10 "icewm's tray" sh -c 'xwininfo -root -tree | grep -q "\"SystemTray\""'
if command -v picom >/dev/null; then
    picom --backend xrender --shadow --no-fading-openclose >"$work/picom.log" 2>&1 &
    pids+=($!)
    log "compositor: picom"
else
    log "compositor: none (picom is not installed): hints are drawn opaque"
fi

# The program's working directory with its assets and a little history to show.
data=$work/data
mkdir -p "$data" "$system_dir"
cp "$root"/assets/* "$data/"
cp1251() { printf '%s' "$1" | iconv -f UTF-8 -t CP1251; }
cp1251 $'PC-07\r\nБУХГАЛТЕРИЯ\r\n' >"$data/ignorlist.ini"
cp1251 $'>> 09:12:41 PC-03\r\n   Обед в 13:00, не забудьте!\r\n\r\n>> 10:05:17 SERVER\r\n   Резервное копирование начнётся в 20:00.\r\n\r\n' >"$data/archive.ini"
# A port below the ephemeral range, so no outgoing connection holds it.
port=$(python3 -c '
import socket
for p in range(24300, 24400):
    s = socket.socket()
    try:
        s.bind(("0.0.0.0", p)); print(p); break
    except OSError:
        pass
    finally:
        s.close()')
printf '[Chatterwick 2]\r\nSkinName=Chatterwick 2\r\nAlphaSPLASH=1\r\nSounds=1\r\nDontActivateServer=0\r\nAlwaysNetSend=0\r\nDefPort=%s\r\n' "$port" >"$system_dir/config.ini"

cd "$data"
"$program" >"$work/program.log" 2>&1 &
program_pid=$!
pids+=($program_pid)
cd "$root"

window_id() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1; }
showing() { [ -n "$(window_id "$1")" ]; }
not_showing() { ! showing "$1"; }
listening() { nc -z 127.0.0.1 "$port" 2>/dev/null; }

# shot NAME X Y W H: a part of the screen, a margin around it for the shadows.
shot() {
    local name=$1 x=$2 y=$3 w=$4 h=$5 m=10
    x=$((x - m < 0 ? 0 : x - m)) y=$((y - m < 0 ? 0 : y - m))
    import -window root -crop "$((w + 2 * m))x$((h + 2 * m))+$x+$y" +repage "$docs/screenshot-$name.png"
    log "docs/screenshot-$name.png"
}
# shot_window NAME TITLE: the window titled TITLE.
shot_window() {
    local id X Y WIDTH HEIGHT
    id=$(window_id "$2")
    eval "$(xdotool getwindowgeometry --shell "$id" | grep -E '^(X|Y|WIDTH|HEIGHT)=')"
    sleep 0.5 # let the compositor draw it
    # A box keeps the window manager's frame, above and around what xdotool measures.
    local frame=${3:-0}
    shot "$1" $((X - frame)) $((Y - 4 * frame)) $((WIDTH + 2 * frame)) $((HEIGHT + 5 * frame))
}

# The splash, for its two seconds.
wait_until 10 "the splash" sh -c 'xdotool search --onlyvisible --class chatterwick2 >/dev/null'
sleep 0.3
shot splash $(((1024 - 298) / 2)) $(((600 - 102) / 2)) 298 102

tray_window() {
    local tray
    tray=$(xwininfo -root -tree | awk '/"SystemTray"/ {print $1; exit}')
    xwininfo -id "$tray" -tree | grep -E '^ +0x' | grep -vE ' 1x1[-+]' | tail -n1 | awk '{print $1}'
}
tray_icon() {
    local tray line
    tray=$(xwininfo -root -tree | awk '/"SystemTray"/ {print $1; exit}')
    [ -n "$tray" ] || return 1
    line=$(xwininfo -id "$tray" -tree | grep -E '^ +0x' | grep -vE ' 1x1[-+]' | tail -n1)
    [[ $line =~ \ ([0-9]+)x([0-9]+)[-+][0-9]+[-+][0-9]+\ +\+(-?[0-9]+)\+(-?[0-9]+)$ ]] || return 1
    echo "$((BASH_REMATCH[3] + BASH_REMATCH[1] / 2)) $((BASH_REMATCH[4] + BASH_REMATCH[2] / 2))"
}
wait_until 15 "the tray icon" tray_icon
wait_until 10 "the server" listening
click_tray() {
    local x y
    read -r x y <<<"$(tray_icon)"
    xdotool mousemove "$x" "$y" click "$1"
}
# A popup of the program's own other than its tray icon and a hint: a menu.
menu_open() {
    local id icon
    icon=$(tray_window)
    for id in $(xdotool search --onlyvisible --pid "$program_pid" 2>/dev/null); do
        (($(printf '%d' "${icon:-0}") == id)) && continue
        xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q TOOLTIP && continue
        xwininfo -id "$id" 2>/dev/null | grep -q 'Override Redirect State: yes' && return 0
    done
    return 1
}
# pick UPS: the tray menu's item UPS places above its end.
pick() {
    click_tray 3
    wait_until 10 "the tray menu" menu_open
    local keys=() i
    for ((i = 0; i < $1; i++)); do keys+=(Up); done
    xdotool key "${keys[@]}" Return
}

# The tray menu.
click_tray 3
wait_until 10 "the tray menu" menu_open
sleep 0.5
shot tray-menu 800 360 224 240
xdotool key Escape

# title_menu TITLE: a right click on the window's own title bar opens its system menu.
title_menu() {
    local id X Y WIDTH HEIGHT
    id=$(window_id "$1")
    eval "$(xdotool getwindowgeometry --shell "$id" | grep -E '^(X|Y|WIDTH|HEIGHT)=')"
    xdotool mousemove $((X + WIDTH / 2)) $((Y + 12)) click 3
    wait_until 5 "the system menu of \"$1\"" menu_open
    log "check: a right click on the title bar of \"$1\" opens its system menu"
    if [ "${2:-}" ]; then
        sleep 0.4
        shot "$2" "$X" "$Y" "$WIDTH" $((HEIGHT + 40))
    fi
    xdotool key Escape
    wait_until 5 "the system menu to close" not_menu_open
}
not_menu_open() { ! menu_open; }

# The send window: a left click on the tray icon.
send="Отправка сообщения > Chatterwick 2"
click_tray 1
wait_until 10 "the send window" showing "$send"
xdotool type --delay 20 "Privet"
shot_window send "$send"
title_menu "$send" system-menu
# Dragging the title bar moves the window through the window manager.
id=$(window_id "$send")
eval "$(xdotool getwindowgeometry --shell "$id" | grep -E '^(X|Y)=')"
from_x=$X
xdotool mousemove $((X + 120)) $((Y + 12)) mousedown 1
for step in 1 2 3 4 5 6; do xdotool mousemove $((X + 120 + 10 * step)) $((Y + 12 + 5 * step)); done
xdotool mouseup 1
moved() { eval "$(xdotool getwindowgeometry --shell "$id" | grep -E '^X=')"; ((X != from_x)); }
wait_until 5 "a drag on the title bar to move the send window" moved
log "check: a drag on the send window's title bar moved it"
# A sizeable window is sized from its border, through the window manager too.
eval "$(xdotool getwindowgeometry --shell "$id" | grep -E '^(X|Y|WIDTH|HEIGHT)=')"
from_w=$WIDTH
xdotool mousemove $((X + WIDTH - 2)) $((Y + HEIGHT - 2)) mousedown 1
for step in 1 2 3 4 5 6; do xdotool mousemove $((X + WIDTH - 2 + 8 * step)) $((Y + HEIGHT - 2 + 4 * step)); done
xdotool mouseup 1
resized() { eval "$(xdotool getwindowgeometry --shell "$id" | grep -E '^WIDTH=')"; ((WIDTH != from_w)); }
wait_until 5 "a drag on the send window's corner to size it" resized
log "check: a drag on the send window's corner sized it"
xdotool key ctrl+a BackSpace
xdotool windowclose "$(window_id "$send")" 2>/dev/null || xdotool key alt+F4
wait_until 5 "the send window to close" not_showing "$send"

# The incoming message window, from a message over loopback.
msg="Входящее сообщение > Chatterwick 2"
cp1251 "Добрый день! Совещание переносится на 15:00." | nc -N 127.0.0.1 "$port"
wait_until 15 "the incoming message window" showing "$msg"
shot_window message "$msg"
title_menu "$msg"
# "Закрыть" has the focus when the window opens: Enter presses it.
xdotool windowactivate --sync "$(window_id "$msg")" 2>/dev/null || true
xdotool key Return
wait_until 5 "Enter on \"Закрыть\" to close the message window" not_showing "$msg"
log "check: Enter on the focused \"Закрыть\" closed the incoming message window"

# The archive.
archive="Архив сообщений > Chatterwick 2"
pick 8
wait_until 10 "the archive window" showing "$archive"
shot_window archive "$archive"
title_menu "$archive"
xdotool windowclose "$(window_id "$archive")" 2>/dev/null || true
wait_until 5 "the archive window to close" not_showing "$archive"

# The ignore list: a name typed in lower case, Enter, then OK writes the file.
ignore="Игнор-лист > Chatterwick 2"
pick 7
wait_until 10 "the ignore list window" showing "$ignore"
sleep 0.5
xdotool type --delay 30 "pc-42"
xdotool key Return
id=$(window_id "$ignore")
eval "$(xdotool getwindowgeometry --shell "$id" | grep -E '^(X|Y|WIDTH|HEIGHT)=')"
# A hint over the tree of computers, in its balloon.
xdotool mousemove $((X + 60)) $((Y + 120))
sleep 2
shot_window ignore "$ignore"
shot hint "$X" $((Y + 110)) 330 80
title_menu "$ignore"
# From the entry: "Добавить", the list, "Удалить", then Enter on "OK".
xdotool mousemove 5 5
xdotool key Tab Tab Tab Tab Return
wait_until 5 "OK to close the ignore list" not_showing "$ignore"
grep -q $'^PC-42\r$' "$data/ignorlist.ini" || fail "ignorlist.ini does not hold PC-42: $(cat -A "$data/ignorlist.ini")"
log "check: the name typed as pc-42 was saved as PC-42 by OK"

# The settings: unticking the sounds and another port show the notice; exit saves both.
conf="Настройки > Chatterwick 2"
pick 6
wait_until 10 "the settings window" showing "$conf"
sleep 0.3
shot_window settings "$conf"
title_menu "$conf"
# Tab order: the four boxes, OK, Cancel, the port field. The first box has the focus.
xdotool key Tab space               # untick "Звуковые оповещения"
xdotool key Tab Tab Tab Tab Tab     # to the port field
xdotool key ctrl+a BackSpace
xdotool type --delay 30 "4321"
xdotool key shift+Tab shift+Tab Return # OK
wait_until 10 "the port notice" showing "Chatterwick"
sleep 0.3
shot_window notice "Chatterwick" 6
# The tray keeps working while a box is up.
click_tray 3
wait_until 10 "the tray menu while the notice is up" menu_open
xdotool key Escape
wait_until 5 "the tray menu to close" not_menu_open
log "check: the tray menu opens while the notice box is up"
xdotool windowactivate --sync "$(window_id "Chatterwick")" 2>/dev/null || true
xdotool key Return
wait_until 5 "the notice to close" not_showing "Chatterwick"
wait_until 5 "the settings window to close" not_showing "$conf"
log "check: unticking the sounds and changing the port showed the notice"

# The about window; OK closes it.
about="О программе > Chatterwick 2"
pick 3
wait_until 10 "the about window" showing "$about"
sleep 0.3
shot_window about "$about"
title_menu "$about"
xdotool key Return # OK has the focus
wait_until 5 "OK to close the about window" not_showing "$about"
log "check: OK closed the about window"

# Exit as logout does: everything is saved.
kill -TERM "$program_pid"
wait_until 15 "the program to end" sh -c "! kill -0 $program_pid 2>/dev/null"
tr -d '\r' <"$system_dir/config.ini" | grep -qx 'Sounds=0' || fail "config.ini: $(cat -A "$system_dir/config.ini")"
tr -d '\r' <"$system_dir/config.ini" | grep -qx 'DefPort=4321' || fail "config.ini: $(cat -A "$system_dir/config.ini")"
log "check: Sounds=0 and DefPort=4321 reached config.ini at exit"
rm -rf "$work"
