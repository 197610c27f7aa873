# Two computers on one machine, for tests that drive the real program as its users would.
# Sourced by the test scripts, which are called as: SCRIPT PROGRAM SYSTEM_DIR ASSET_DIR.
#
# Each computer is a network namespace (joined to the other by a veth pair, with its own
# address and hosts file, so each resolves the other's name and address) in which
# computer.sh gives it its own host name, system directory, X display with icewm, and
# working directory with the program's assets. Traffic stays on the veth pair; DNS points at
# the namespace's own loopback and the system bus is hidden, so nothing leaves.
#
# Everything made here is removed on exit, also when a step fails; a failing step leaves
# screenshots of both displays and the logs in the test's directory and prints the path.

set -Eeuo pipefail

# xdotool matches the Cyrillic window titles and types Cyrillic text only in a UTF-8 locale;
# a machine may have none set.
export LC_ALL=C.UTF-8
unset LANGUAGE

E2E_PROGRAM=$1
E2E_SYSTEM_DIR=$2
E2E_ASSETS=$3
E2E_HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

E2E_TAG=$$
NS_A=cw-e2e-a-$E2E_TAG
NS_B=cw-e2e-b-$E2E_TAG
ADDR_A=10.250.7.1
ADDR_B=10.250.7.2
HOST_A=pc-a
HOST_B=pc-b
# The program's default port: no config.ini exists before the first run.
PORT=243

E2E_DIR=
E2E_OK=0
E2E_LIMIT=${E2E_LIMIT:-200}
E2E_WATCHDOG=

log() { printf '[%s] %s\n' "$(date -u +%H:%M:%S.%N | cut -c1-12)" "$*"; }

# Not able to run here: a skip outside CI, a failure in CI.
cannot_run() {
    echo "cannot run: $*" >&2
    [ -n "${CI:-}" ] && exit 1
    exit 77
}

screenshot_all() {
    local c shot
    for c in a b; do
        [ -s "$E2E_DIR/$c/display.name" ] || continue
        shot=$E2E_DIR/$c-$(date +%H%M%S%N | cut -c1-9).png
        on "$c" timeout 10 import -window root "$shot" 2>/dev/null &&
            echo "screenshot of computer $c: $shot" >&2
    done
}

dump_logs() {
    local c f
    for c in a b; do
        for f in computer.error program.log program.rc; do
            [ -s "$E2E_DIR/$c/$f" ] || continue
            echo "---- computer $c: $f" >&2
            tail -n 40 "$E2E_DIR/$c/$f" >&2
        done
    done
}

fail() {
    trap - ERR
    set +e
    echo "FAILED: $*" >&2
    if [ -n "$E2E_DIR" ]; then
        screenshot_all
        dump_logs
        echo "the test's files are kept in $E2E_DIR" >&2
    fi
    exit 1
}

# A command that fails outside a condition ends the test with the command named, not silently.
# Inside a command substitution the failure reaches the command around it, which is named.
trap '((BASH_SUBSHELL > 0)) || fail "line $LINENO of ${BASH_SOURCE[0]##*/}: \"$BASH_COMMAND\" failed"' ERR

# wait_until SECONDS WHAT COMMAND...: polls COMMAND until it succeeds; fails after SECONDS.
wait_until() {
    local seconds=$1 what=$2
    shift 2
    local deadline=$((${EPOCHREALTIME/./} + seconds * 1000000))
    until "$@"; do
        ((${EPOCHREALTIME/./} < deadline)) || fail "timed out after ${seconds}s waiting for: $what"
        sleep 0.02
    done
}

file_size() { stat -c %s "$1" 2>/dev/null || echo 0; }
# For wait_until: FILE has at least BYTES bytes.
size_at_least() { (($(file_size "$1") >= $2)); }

now_us() { echo "${EPOCHREALTIME/./}"; }

pid_of() { cat "$E2E_DIR/$1/$2.pid" 2>/dev/null; }

alive() {
    local pid
    pid=$(pid_of "$1" "$2") && [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null
}

stop_pid() {
    local pid=$1 n=0
    kill -TERM "$pid" 2>/dev/null || return 0
    while kill -0 "$pid" 2>/dev/null && ((n++ < 100)); do sleep 0.05; done
    kill -KILL "$pid" 2>/dev/null || true
}

cleanup() {
    local rc=$? c p
    trap - EXIT INT TERM ERR
    set +e
    if [ -n "$E2E_WATCHDOG" ]; then
        pkill -TERM -P "$E2E_WATCHDOG" 2>/dev/null
        kill -TERM "$E2E_WATCHDOG" 2>/dev/null
    fi
    if [ -n "$E2E_DIR" ]; then
        for c in a b; do
            # The computer stops its own program and desktop; anything it left is stopped here.
            for p in computer program icewm xvfb; do
                pid=$(pid_of $c $p) && [ -n "$pid" ] && stop_pid "$pid"
            done
        done
    fi
    for ns in "$NS_A" "$NS_B"; do
        ip netns del "$ns" 2>/dev/null
        rm -rf "/etc/netns/$ns"
    done
    if [ -n "$E2E_DIR" ] && [ "$E2E_OK" = 1 ] && [ $rc -eq 0 ]; then
        rm -rf "$E2E_DIR"
    fi
    exit $rc
}

# Namespaces of earlier runs that were killed before they could clean up.
remove_stale() {
    local ns tag
    for ns in $(ip netns list 2>/dev/null | awk '{print $1}' | grep -E '^cw-e2e-[ab]-[0-9]+$'); do
        tag=${ns##*-}
        kill -0 "$tag" 2>/dev/null && continue
        ip netns del "$ns" 2>/dev/null
        rm -rf "/etc/netns/$ns"
    done
}

check_prerequisites() {
    [ "$(id -u)" -eq 0 ] || cannot_run "needs root for network namespaces"
    local tool
    for tool in ip nsenter unshare mount Xvfb icewm xdotool xwininfo xprop setxkbmap import iconv nc cmp; do
        command -v "$tool" >/dev/null || cannot_run "$tool is not installed (scripts/install-deps.sh test)"
    done
    [ -x "$E2E_PROGRAM" ] || fail "no program at $E2E_PROGRAM"
    [ -d "$E2E_ASSETS" ] || fail "no assets at $E2E_ASSETS"
}

make_network() {
    ip netns add "$NS_A" || cannot_run "cannot make a network namespace"
    ip netns add "$NS_B" || fail "cannot make a second network namespace"
    ip link add "cwa$E2E_TAG" type veth peer name "cwb$E2E_TAG" || fail "cannot make a veth pair"
    ip link set "cwa$E2E_TAG" netns "$NS_A"
    ip link set "cwb$E2E_TAG" netns "$NS_B"
    ip -n "$NS_A" addr add "$ADDR_A/30" dev "cwa$E2E_TAG"
    ip -n "$NS_B" addr add "$ADDR_B/30" dev "cwb$E2E_TAG"
    local ns
    for ns in "$NS_A" "$NS_B"; do
        ip -n "$ns" link set lo up
        mkdir -p "/etc/netns/$ns"
        printf '127.0.0.1 localhost\n%s %s\n%s %s\n' "$ADDR_A" "$HOST_A" "$ADDR_B" "$HOST_B" \
            >"/etc/netns/$ns/hosts"
        # Names that are not in the hosts file go nowhere outside the namespace.
        printf 'nameserver 127.0.0.1\n' >"/etc/netns/$ns/resolv.conf"
    done
    ip -n "$NS_A" link set "cwa$E2E_TAG" up
    ip -n "$NS_B" link set "cwb$E2E_TAG" up
}

# start_computer a|b: a fresh computer with the program running on it.
start_computer() {
    local c=$1 ns host dir
    if [ "$c" = a ]; then ns=$NS_A host=$HOST_A; else ns=$NS_B host=$HOST_B; fi
    dir=$E2E_DIR/$c
    mkdir -p "$dir/work" "$dir/system"
    rm -f "$dir"/*.pid "$dir/program.rc" "$dir/display" "$dir/display.name" "$dir/computer.error"
    # The assets the program opens by bare name, linked as the launcher links them.
    local f
    for f in "$E2E_ASSETS"/*; do
        [ -e "$dir/work/$(basename "$f")" ] || ln -s "$f" "$dir/work/$(basename "$f")"
    done
    mkdir -p "$E2E_SYSTEM_DIR"
    ip netns exec "$ns" unshare --mount --uts --propagation private \
        bash "$E2E_HERE/computer.sh" "$dir" "$host" "$E2E_SYSTEM_DIR" "$E2E_PROGRAM" \
        </dev/null >"$dir/computer.log" 2>&1 &
    wait_until 20 "computer $c's desktop" desktop_ready "$c"
    wait_until 20 "the program on computer $c listening on port $PORT" listening "$c"
    wait_until 20 "the tray icon on computer $c" tray_icon "$c" >/dev/null
    log "computer $c is up on display $(cat "$dir/display.name")"
}

desktop_ready() {
    [ -s "$E2E_DIR/$1/computer.error" ] && fail "$(cat "$E2E_DIR/$1/computer.error")"
    [ -s "$E2E_DIR/$1/program.pid" ]
}

not_listening() { ! listening "$1"; }

ns_of() { if [ "$1" = a ]; then echo "$NS_A"; else echo "$NS_B"; fi; }

listening() {
    alive "$1" program || fail "the program on computer $1 ended"
    ip netns exec "$(ns_of "$1")" ss -Hltn "sport = :$PORT" | grep -q LISTEN
}

# X commands on a computer's display, run on that computer: the display's abstract socket
# belongs to its network namespace.
on() {
    local c=$1
    shift
    # A command that hangs (a wait for an event that never comes) fails instead.
    timeout 20 nsenter --net="/run/netns/$(ns_of "$c")" \
        env DISPLAY="$(cat "$E2E_DIR/$c/display.name")" "$@"
}

# The program's icon in icewm's tray: prints its window id and centre.
tray_icon() {
    local c=$1 tray line
    tray=$(on "$c" xwininfo -root -tree | awk '/"SystemTray"/ {print $1; exit}')
    [ -n "$tray" ] || return 1
    # The program's own window sits innermost, inside the tray's embedder; below it there
    # may be only Qt's 1x1 helper window.
    line=$(on "$c" xwininfo -id "$tray" -tree | grep -E '^ +0x' | grep -vE ' 1x1[-+]' | tail -n1)
    [ -n "$line" ] || return 1
    # "0x400006 "chatterwick2": ("chatterwick2" "chatterwick2")  24x24+0+0  +863+575"
    [[ $line =~ ^\ *(0x[0-9a-f]+).*\ ([0-9]+)x([0-9]+)[-+][0-9]+[-+][0-9]+\ +\+(-?[0-9]+)\+(-?[0-9]+)$ ]] ||
        return 1
    local id=${BASH_REMATCH[1]} w=${BASH_REMATCH[2]} h=${BASH_REMATCH[3]}
    local x=${BASH_REMATCH[4]} y=${BASH_REMATCH[5]}
    ((w > 1 && h > 1)) || return 1
    echo "$id $((x + w / 2)) $((y + h / 2))"
}

# click_tray a|b 1|3: a click of the left or right button on the program's tray icon.
click_tray() {
    local c=$1 button=$2 icon=
    local try
    # Like xdotool, xwininfo can end with an X error while windows come and go.
    for try in 1 2 3 4 5; do
        icon=$(tray_icon "$c") && break
        sleep 0.1
    done
    [ -n "$icon" ] || {
        on "$c" xwininfo -root -tree >&2
        fail "no tray icon on computer $c"
    }
    read -r _ x y <<<"$icon"
    # No --sync: it waits for a motion that never comes when the pointer is there already.
    on "$c" xdotool mousemove "$x" "$y" click "$button"
}

# Visible top-level windows whose title is exactly TITLE.
window_ids() {
    local c=$1 title=$2
    on "$c" xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null
}

showing() { [ -n "$(window_ids "$1" "$2")" ]; }
not_showing() { ! showing "$1" "$2"; }

# The first visible window titled TITLE, or a failure. A window that comes or goes while
# xdotool walks the tree can make it end with an X error, so callers poll.
first_window() {
    local id
    id=$(window_ids "$1" "$2" | head -n1) || true
    [ -n "$id" ] && echo "$id"
}

# wait_window a|b TITLE: waits for the window and makes it the active one; prints its id.
wait_window() {
    local c=$1 title=$2 id
    local deadline=$(($(now_us) + 15000000))
    until id=$(first_window "$c" "$title"); do
        (($(now_us) < deadline)) || fail "timed out after 15s waiting for: window \"$title\" on computer $c"
        sleep 0.02
    done
    on "$c" xdotool windowactivate --sync "$id" >/dev/null 2>&1 || true
    wait_until 5 "window \"$title\" active on computer $c" is_active "$c" "$id"
    echo "$id"
}

is_active() { [ "$(on "$1" xdotool getactivewindow 2>/dev/null)" = "$2" ]; }

# An error box on the computer: a dialog captioned "Chatterwick" (the splash has the same
# caption but is no dialog). Prints its id.
error_box() { dialog_titled "$1" Chatterwick; }

error_box_up() { error_box "$1" >/dev/null; }

# dialog_titled a|b TITLE: the first visible box (a dialog window) titled TITLE.
dialog_titled() {
    local id
    for id in $(window_ids "$1" "$2"); do
        on "$1" xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q DIALOG &&
            echo "$id" && return 0
    done
    return 1
}

# dialogs a|b: the visible dialog windows with their titles, for a failure's message.
dialogs() {
    local id
    for id in $(on "$1" xdotool search --onlyvisible --name . 2>/dev/null); do
        on "$1" xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q DIALOG &&
            printf '%s "%s" ' "$id" "$(on "$1" xdotool getwindowname "$id" 2>/dev/null)"
    done
}

viewable() { on "$1" xwininfo -id "$2" 2>/dev/null | grep -q 'Map State: IsViewable'; }

no_error_box() {
    error_box_up "$1" && fail "an error box is up on computer $1"
    return 0
}

# type_text a|b UTF8_TEXT: types Latin and Cyrillic text. Both keyboard layouts are set up
# before the program starts; xdotool picks the layout of each character, as a user would.
type_text() { on "$1" xdotool type --delay 15 -- "$2"; }

key() {
    local c=$1
    shift
    on "$c" xdotool key --delay 40 "$@"
}

# Text in the code page of the program's files and wire.
cp1251() { printf '%s' "$1" | iconv -f UTF-8 -t CP1251; }

# What the archive gains for one message: the entry (">> HH:MM:SS NAME" CR LF, ten spaces,
# the text, CR LF, CR LF) and the line break that appending it adds.
archive_entry() {
    local time=$1 name=$2 text_file=$3
    printf '>> %s %s\r\n          ' "$time" "$name"
    cat "$text_file"
    printf '\r\n\r\n\r\n'
}

# entry_size NAME TEXT_FILE: the size of its archive entry.
entry_size() { echo $((30 + ${#1} + $(file_size "$2"))); }

# Seconds since midnight of HH:MM:SS.
day_seconds() { local h m s; IFS=: read -r h m s <<<"$1"; echo $((10#$h * 3600 + 10#$m * 60 + 10#$s)); }

# check_archive FILE NAME T0 T1 TEXT_FILE...: FILE holds exactly one entry from NAME per text
# file, in that order, each stamped with a local time between T0 and T1 (HH:MM:SS).
check_archive() {
    local file=$1 name=$2 t0=$3 t1=$4 text_file entries=()
    shift 4
    for text_file in "$@"; do entries+=("$name" "$text_file"); done
    check_entries "$file" "$t0" "$t1" "${entries[@]}"
}

# check_entries FILE T0 T1 NAME TEXT_FILE [NAME TEXT_FILE]...: as check_archive, with each
# entry's own sender.
check_entries() {
    local file=$1 t0=$2 t1=$3
    shift 3
    [ -s "$file" ] || fail "no archive at $file"
    local expected=$E2E_DIR/expected-archive offset=0 time
    : >"$expected"
    while (($# >= 2)); do
        time=$(dd if="$file" bs=1 skip=$((offset + 3)) count=8 status=none)
        check_time "$file" "$time" "$t0" "$t1"
        archive_entry "$time" "$1" "$2" >>"$expected"
        offset=$(file_size "$expected")
        shift 2
    done
    cmp "$expected" "$file" >&2 || {
        echo "expected:" >&2
        od -c "$expected" | head -20 >&2
        echo "found:" >&2
        od -c "$file" | head -20 >&2
        fail "archive $file differs from the entries expected"
    }
}

check_time() {
    local file=$1 time=$2 t0=$3 t1=$4 s s0 s1
    [[ $time =~ ^[0-2][0-9]:[0-5][0-9]:[0-6][0-9]$ ]] ||
        fail "no entry time where one belongs in $file: $(od -c "$file" | head -5)"
    s=$(day_seconds "$time") s0=$(day_seconds "$t0") s1=$(day_seconds "$t1")
    # Across midnight the window wraps.
    if ((s0 <= s1)); then
        ((s >= s0 && s <= s1)) || fail "entry time $time outside $t0..$t1 in $file"
    else
        ((s >= s0 || s <= s1)) || fail "entry time $time outside $t0..$t1 in $file"
    fi
}

clock() { date +%H:%M:%S; }

# send_raw FROM TO FILE: one message over TCP as any peer would send it: connect, write, close.
send_raw() {
    local from=$1 to=$2 file=$3 host
    if [ "$to" = a ]; then host=$HOST_A; else host=$HOST_B; fi
    ip netns exec "$(ns_of "$from")" nc -N -w 10 "$host" "$PORT" <"$file" ||
        fail "nc from $from to $to failed"
}

# tray_exit a|b yes|no: "Выход" from the tray menu, and the answer to its question. Yes
# waits for the program to end normally; No checks that it goes on listening.
tray_exit() {
    local c=$1 answer=$2 box
    # "Выход" is the menu's last item.
    tray_menu_pick "$c" 1
    box=$(wait_window "$c" "Chatterwick 2")
    [[ $(on "$c" xprop -id "$box" _NET_WM_WINDOW_TYPE) == *DIALOG* ]] ||
        fail "what came up on computer $c is no question"
    alive "$c" program || fail "the program on computer $c ended before the question was answered"
    if [ "$answer" = no ]; then
        press_box_button "$c" "$box" 2 2
        wait_until 10 "the question on computer $c to close" not_showing "$c" "Chatterwick 2"
        listening "$c" || fail "the program on computer $c stopped listening"
        log "computer $c goes on after No"
        return
    fi
    press_box_button "$c" "$box" 2 1
    wait_until 20 "the program on computer $c to end" test -s "$E2E_DIR/$c/program.rc"
    [ "$(cat "$E2E_DIR/$c/program.rc")" = 0 ] ||
        fail "the program on computer $c exited with $(cat "$E2E_DIR/$c/program.rc")"
    log "computer $c ended after Yes"
}

# Pixels of a window on a computer's display, as plain numbers after the header (width, height
# and the largest value): grey levels (pgm) or red, green and blue (ppm), one number a line.
window_pixels() {
    local c=$1 id=$2 format=$3
    on "$c" import -window "$id" -depth 8 -compress none "$format:-" 2>/dev/null |
        awk '!/^P[0-9]/ { sub(/#.*/, ""); for (i = 1; i <= NF; i++) print $i }'
}

# menu_item_y a|b MENU K: the height, inside the menu window, of the middle of its K-th item
# from the bottom, for K 1 or 2: the tray menu ends in a group of two items (the server's
# item and "Выход") below a separator line. Read from the painted menu, in the column left of
# the captions: the bottom frame, then plain rows up to the separator; a highlighted item is
# coloured, the frame and the separator grey. Fails while the menu is not painted yet.
menu_item_y() {
    local c=$1 menu=$2 k=$3
    window_pixels "$c" "$menu" ppm | awk -v k="$k" '
        NR == 1 { w = $1; next }
        NR == 2 { h = $1; next }
        NR == 3 { next }
        {
            p = NR - 4; px = int(p / 3); x = px % w; y = int(px / w)
            if (x != 8) next
            v[p % 3] = $1
            if (p % 3 == 2) {
                col[y] = v[0] "," v[1] "," v[2]
                grey[y] = (v[0] - v[2] < 20 && v[2] - v[0] < 20)
                n[col[y]]++
            }
        }
        END {
            if (h < 20) exit 1
            for (c in n) if (n[c] > n[bg]) bg = c
            y = h - 1
            while (y >= 0 && col[y] != bg && grey[y]) y--
            bottom = y
            while (y >= 0 && !(col[y] != bg && grey[y])) y--
            if (y <= 0) exit 1
            item = int((bottom - y) / 2)
            if (item < 10 || item > 80) exit 1
            print bottom - (k - 1) * item - int(item / 2)
        }'
}

# The program's open popup menu: the id of its override-redirect window that is neither its
# tray icon nor a tool tip.
menu_window() {
    local c=$1 pid id icon
    pid=$(pid_of "$c" program)
    icon=$(tray_icon "$c" | awk '{print $1}') || return 1
    for id in $(on "$c" xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
        (($(printf '%d' "${icon:-0}") == id)) && continue
        on "$c" xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q TOOLTIP && continue
        on "$c" xwininfo -id "$id" 2>/dev/null | grep -q 'Override Redirect State: yes' &&
            echo "$id" && return 0
    done
    return 1
}

menu_open() { menu_window "$1" >/dev/null; }
menu_closed() { ! menu_open "$1"; }

# tray_menu_pick a|b K: opens the tray menu and clicks its K-th item from the bottom (1 is
# "Выход", 2 the server's item) where it is painted, once it is painted: a click needs no
# keyboard grab, which the menu takes some time after it shows.
tray_menu_pick() {
    local c=$1 k=$2 menu= y= try deadline
    for try in 1 2 3 4; do
        # A right click can be lost while the desktop is busy with the windows of a box that
        # just closed: when no menu shows, the tray is clicked again.
        click_tray "$c" 3
        deadline=$(($(now_us) + 5000000))
        until menu=$(menu_window "$c") && y=$(menu_item_y "$c" "$menu" "$k"); do
            (($(now_us) < deadline)) || break
            sleep 0.05
        done
        if [ -n "$y" ] && (($(now_us) < deadline)) &&
            on "$c" xdotool mousemove --window "$menu" 20 "$y" click 1 2>/dev/null; then
            wait_until 10 "the tray menu on computer $c to close" menu_closed "$c"
            return 0
        fi
        log "no tray menu to click on computer $c yet (try $try)"
        # Close whatever is open before the next try.
        key "$c" Escape 2>/dev/null || true
        wait_until 5 "the tray menu on computer $c to close" menu_closed "$c"
        menu= y=
    done
    fail "timed out waiting for: the tray menu on computer $c"
}

# box_buttons a|b BOX: the middles of the box's buttons, "X Y" a line from left to right, in
# the box's own coordinates: the bottom-most long dark runs of a row are the lower edges of
# the buttons, the next such row above them their upper edges. Fails while it is not painted.
box_buttons() {
    local c=$1 box=$2
    window_pixels "$c" "$box" pgm | awk '
        NR == 1 { w = $1; next }
        NR == 2 { h = $1; next }
        NR == 3 { next }
        { p = NR - 4; g[p % w, int(p / w)] = $1; n[$1]++ }
        function runs(y, out,    x, s, m) {
            m = 0; s = -1
            for (x = 0; x <= w; x++) {
                if (x < w && g[x, y] < bg - 50) { if (s < 0) s = x; continue }
                if (s >= 0 && x - s >= 30) { out[++m] = s; out[++m] = x - 1 }
                s = -1
            }
            return m
        }
        END {
            if (h < 20) exit 1
            for (v in n) if (n[v] > n[bg]) bg = v
            bg += 0
            for (yb = h - 1; yb >= 0 && !(m = runs(yb, lower)); yb--) ;
            if (yb < 0) exit 1
            for (yt = yb - 1; yt >= 0; yt--) {
                if (!runs(yt, upper)) continue
                if (upper[1] <= lower[2] && upper[2] >= lower[1]) break
            }
            if (yt < 0 || yb - yt < 10) exit 1
            for (i = 1; i < m; i += 2) print int((lower[i] + lower[i + 1]) / 2), int((yt + yb) / 2)
        }'
}

# press_box_button a|b BOX N K: clicks the K-th of the box's N buttons, left to right, where it
# is painted: a box's buttons are told apart by their place, whatever their captions (with
# Yes and No, Yes is on the left).
press_box_button() {
    local c=$1 box=$2 count=$3 k=$4 buttons= title
    local deadline=$(($(now_us) + 15000000))
    title=$(on "$c" xdotool getwindowname "$box" 2>/dev/null)
    until buttons=$(box_buttons "$c" "$box") && (($(wc -l <<<"$buttons") == count)); do
        (($(now_us) < deadline)) ||
            fail "timed out after 15s waiting for: $count buttons in the box on computer $c (found: ${buttons:-none}; box $box '$title'; dialogs now: $(dialogs "$c"))"
        # A box whose window was replaced while it came up is looked for again by its title.
        if [ -n "$title" ] && ! viewable "$c" "$box"; then
            box=$(dialog_titled "$c" "$title") || box=$2
        fi
        sleep 0.05
    done
    read -r x y < <(sed -n "${k}p" <<<"$buttons")
    # A button that ends the program ends its display too, maybe before xdotool is done with
    # it: what the click did is for the caller to check.
    on "$c" xdotool mousemove --window "$box" "$x" "$y" click 1 2>/dev/null || true
}

# ini_value FILE KEY: the value of KEY in a profile file (one section), without its CR.
ini_value() { grep -a -m1 "^$2=" "$1" 2>/dev/null | cut -d= -f2- | tr -d '\r'; }

e2e_begin() {
    check_prerequisites
    trap cleanup EXIT
    # Fail on its own before CTest's limit would kill it, so that everything is cleaned up.
    (sleep "$E2E_LIMIT" && kill -TERM $$) </dev/null >/dev/null 2>&1 &
    E2E_WATCHDOG=$!
    trap 'fail "interrupted, or still running after ${E2E_LIMIT}s"' INT TERM
    remove_stale
    E2E_DIR=$(mktemp -d /tmp/cw-e2e.XXXXXX)
    log "working in $E2E_DIR"
    make_network
}

e2e_pass() {
    E2E_OK=1
    log "passed"
}
