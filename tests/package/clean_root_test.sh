#!/usr/bin/env bash
# The Debian package on a clean Debian 12 root: apt installs it with its dependencies, an
# ordinary user's login starts it through the autostart entry on a desktop with a tray, where
# it shows its icon and listens on port 243 (which needs the capability the package gives), a
# second start says it already runs and starts nothing, its settings are saved, and a purge
# leaves nothing of it behind.
# Usage: clean_root_test.sh SOURCE_DIR WORK_DIR     (needs root; 77: cannot run here)
set -uo pipefail
source_dir=$1 work=$2
app_id=org.chatterwick.Chatterwick2
user=cwpkguser uid=4242

skip() {
    if [ -n "${CI:-}" ]; then
        echo "FAIL (in CI): $*" >&2
        exit 1
    fi
    echo "SKIP: $*" >&2
    exit 77
}
[ "$(id -u)" -eq 0 ] || skip "needs root"
for tool in debootstrap Xvfb icewm xwininfo xprop ip ss desktop-file-validate; do
    command -v "$tool" >/dev/null || skip "missing $tool (scripts/install-deps.sh test)"
done

log() { echo "[$(date +%T)] $*"; }
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

root=$work/root.$$
ns=cwpkg$$
pids=()
mounts=()
still_mounted() { awk -v r="$root" '$2 == r || index($2, r "/") == 1 {found = 1} END {exit !found}' /proc/self/mounts; }
cleanup() {
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill -TERM "${pids[i]}" 2>/dev/null; done
    pkill -KILL -u $uid 2>/dev/null
    pkill -KILL -u $((uid + 1)) 2>/dev/null
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do wait "${pids[i]}" 2>/dev/null; done
    for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
        umount "${mounts[i]}" 2>/dev/null || umount -l "${mounts[i]}"
    done
    ip netns del "$ns" 2>/dev/null
    # Never delete through a mount: /dev, /proc and the X sockets are this machine's own.
    if still_mounted; then
        echo "left $root in place: something is still mounted in it" >&2
    else
        rm -rf "$root"
    fi
}
trap cleanup EXIT
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@"; }

wait_for() { # wait_for SECONDS WHAT COMMAND...: polls the command until it succeeds
    local limit=$1 what=$2 n
    shift 2
    for ((n = 0; n < limit * 10; n++)); do
        "$@" && return 0
        sleep 0.1
    done
    fail "no $what within $limit s"
}

# The package, built as 'make package' builds it (CW_PACKAGE_DEB names one built already).
if [ -n "${CW_PACKAGE_DEB:-}" ]; then
    deb=$CW_PACKAGE_DEB
else
    log "building the package"
    deb=$("$source_dir/scripts/package.sh" "$work/out" | tail -n1) || fail "the package did not build"
fi
[ -f "$deb" ] || fail "no package at '$deb'"
[[ $(basename "$deb") == chatterwick2_2.0.0.216~beta1_amd64.deb ]] ||
    fail "the package is named $(basename "$deb")"
log "package: $(basename "$deb"), $(du -k "$deb" | cut -f1) KiB"

# The root, from the mirror this machine's apt uses.
mirror=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n1)
[ -n "$mirror" ] || mirror=$(awk '$1 == "deb" {print $2; exit}' /etc/apt/sources.list 2>/dev/null)
[ -n "$mirror" ] || mirror=http://deb.debian.org/debian
mkdir -p "$root"
log "debootstrap from $mirror"
# Downloads are kept beside the root, so that a second run in this build tree fetches nothing.
mkdir -p "$work/cache/apt"
debootstrap --variant=minbase --cache-dir="$work/cache" bookworm "$root" "$mirror" \
    >"$work/debootstrap.log" 2>&1 ||
    fail "debootstrap failed: $(tail -n 5 "$work/debootstrap.log")"
mount --bind "$root" "$root" && mounts+=("$root")
for d in proc sys dev dev/pts; do
    mount --bind "/$d" "$root/$d" && mounts+=("$root/$d")
done
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount --bind "$work/cache/apt" "$root/var/cache/apt/archives" && mounts+=("$root/var/cache/apt/archives")
# Services are not started in a root that has no init running.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod +x "$root/usr/sbin/policy-rc.d"
# An ordinary user who already exists when the package comes.
in_root useradd --create-home --uid $uid --shell /bin/bash $user || fail "cannot add the user"
# What an earlier install left: a world-writable settings directory, in which someone has
# replaced config.ini by a link to another user's file.
mkdir -m 0777 "$root/var/lib/chatterwick2"
ln -s /home/$user/.bashrc "$root/var/lib/chatterwick2/config.ini"

log "apt install ./$(basename "$deb")"
cp "$deb" "$root/tmp/"
in_root apt-get update -qq >"$work/apt.log" 2>&1 || fail "apt-get update: $(tail -n 5 "$work/apt.log")"
in_root apt-get install -y -qq --no-install-recommends "/tmp/$(basename "$deb")" \
    >>"$work/apt.log" 2>&1 || fail "apt-get install: $(tail -n 20 "$work/apt.log")"
rm -f "$root/tmp/$(basename "$deb")"
dpkg-query --admindir="$root/var/lib/dpkg" -L chatterwick2 >"$work/files" ||
    fail "the package is not installed"
log "installed; the root holds $(du -smx "$root" | cut -f1) MiB, the downloads $(du -sm "$work/cache" | cut -f1) MiB"

# What postinst set up: the capability, the settings directory and its group, the user in it.
getcap "$root/usr/bin/chatterwick2" | grep -q 'cap_net_bind_service=ep' ||
    fail "the program has no capability: $(getcap "$root/usr/bin/chatterwick2")"
# Names as the root knows them.
mode=$(in_root stat -c '%a %U %G' /var/lib/chatterwick2)
[ "$mode" = "2775 root chatterwick2" ] || fail "the settings directory is $mode"
[ ! -e "$root/var/lib/chatterwick2/config.ini" ] ||
    fail "the file planted in the world-writable directory is still there"
in_root id -nG $user | tr ' ' '\n' | grep -qx chatterwick2 || fail "$user is not in the group"
for entry in usr/share/applications/$app_id.desktop etc/xdg/autostart/$app_id.desktop; do
    desktop-file-validate "$root/$entry" || fail "$entry does not validate"
done

# A desktop with a tray on this machine; the program's root sees its socket.
display=
for ((try = 0; try < 20; try++)); do
    [ -n "$display" ] && break
    d=$((100 + RANDOM % 900))
    [ -e "/tmp/.X$d-lock" ] || [ -e "/tmp/.X11-unix/X$d" ] && continue
    Xvfb ":$d" -screen 0 1024x600x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
    xvfb=$!
    for ((n = 0; n < 100; n++)); do
        kill -0 $xvfb 2>/dev/null || break
        if [ "$(tr -dc 0-9 2>/dev/null <"/tmp/.X$d-lock")" = "$xvfb" ] &&
            DISPLAY=:$d xwininfo -root >/dev/null 2>&1; then
            display=:$d
            pids+=("$xvfb")
            break
        fi
        sleep 0.1
    done
    [ -n "$display" ] || kill -KILL $xvfb 2>/dev/null
done
[ -n "$display" ] || fail "Xvfb did not come up"
export DISPLAY=$display
icewm >"$work/icewm.log" 2>&1 &
pids+=($!)
tray_up() { xwininfo -root -tree 2>/dev/null | grep -q '"SystemTray"'; }
wait_for 20 "icewm tray" tray_up
mkdir -p "$root/tmp/.X11-unix"
mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix" && mounts+=("$root/tmp/.X11-unix")

# A network of its own: only loopback, so port 243 is free and nothing leaves.
ip netns add "$ns" || fail "cannot make a network namespace"
ip -n "$ns" link set lo up

# What a login does: run the autostart entry's command as the user.
exec_line=$(sed -n 's/^Exec=//p' "$root/etc/xdg/autostart/$app_id.desktop")
as_user() { # as_user LOGFILE: runs the entry's command as the user, in the namespace
    ip netns exec "$ns" chroot "$root" setpriv --reuid=$user --regid=$user --init-groups \
        env -i HOME=/home/$user USER=$user LOGNAME=$user PATH=/usr/bin:/bin LANG=C.UTF-8 \
        DISPLAY="$DISPLAY" XDG_RUNTIME_DIR=/tmp/run-$user QT_QPA_PLATFORM=xcb \
        PULSE_SERVER=unix:/nonexistent $exec_line >"$1" 2>&1
}
install -d -m 0700 -o $uid -g $uid "$root/tmp/run-$user"
log "starting '$exec_line' as $user"
as_user "$work/first.log" &
pids+=($!)

listening() { ip netns exec "$ns" ss -ltnH 'sport = :243' | grep -q LISTEN; }
wait_for 30 "listening socket on port 243" listening
# The program's window inside icewm's tray, and the class the menu entry promises.
tray_icon() {
    local tray
    tray=$(xwininfo -root -tree 2>/dev/null | awk '/"SystemTray"/ {print $1; exit}')
    [ -n "$tray" ] && xwininfo -id "$tray" -tree 2>/dev/null | grep -q '("chatterwick2" '
}
wait_for 30 "tray icon" tray_icon
wm_class=$(sed -n 's/^StartupWMClass=//p' "$root/usr/share/applications/$app_id.desktop")
icon=$(xwininfo -root -tree | grep -m1 '("chatterwick2" ' | awk '{print $1}')
xprop -id "$icon" WM_CLASS | grep -q ", \"$wm_class\"$" ||
    fail "the windows' class is $(xprop -id "$icon" WM_CLASS), the entry says $wm_class"
log "listening on 243, tray icon shown, window class $wm_class"
program=$(pgrep -u $uid -x chatterwick2) || fail "no program running"

# A second start says so and starts nothing.
as_user "$work/second.log" || fail "the second start failed: $(cat "$work/second.log")"
grep -q "already running" "$work/second.log" ||
    fail "the second start said: $(cat "$work/second.log")"
[ "$(pgrep -u $uid -x chatterwick2)" = "$program" ] || fail "a second copy started"

# Ended as a logout ends it, the program saves the settings in the shared directory.
kill -TERM "$program"
gone() { ! kill -0 "$program" 2>/dev/null; }
wait_for 30 "end of the program" gone
saved_by() {
    [ "$(in_root stat -c '%U %G' /var/lib/chatterwick2/config.ini 2>&1)" = "$1 chatterwick2" ] ||
        fail "settings not saved by $1: $(in_root ls -la /var/lib/chatterwick2)"
}
saved_by $user
log "second start refused; settings saved by $user"

# A user added to the group during a session (as installing does) saves settings at once:
# here the session's groups are those from before the group existed.
other=cwpkgother
in_root useradd --create-home --uid $((uid + 1)) --shell /bin/bash $other ||
    fail "cannot add a second user"
in_root usermod -a -G chatterwick2 $other || fail "cannot add $other to the group"
install -d -m 0700 -o $((uid + 1)) -g $((uid + 1)) "$root/tmp/run-$other"
ip netns exec "$ns" chroot "$root" setpriv --reuid=$other --regid=$other --clear-groups \
    env -i HOME=/home/$other PATH=/usr/bin:/bin LANG=C.UTF-8 DISPLAY="$DISPLAY" \
    XDG_RUNTIME_DIR=/tmp/run-$other QT_QPA_PLATFORM=xcb PULSE_SERVER=unix:/nonexistent \
    $exec_line >"$work/other.log" 2>&1 &
pids+=($!)
wait_for 30 "listening socket of $other's program" listening
program=$(pgrep -u $((uid + 1)) -x chatterwick2) || fail "no program of $other running"
kill -TERM "$program"
wait_for 30 "end of $other's program" gone
saved_by $other
log "settings saved by $other, added to the group during the session"

log "apt purge chatterwick2"
in_root apt-get purge -y -qq chatterwick2 >>"$work/apt.log" 2>&1 ||
    fail "apt-get purge: $(tail -n 20 "$work/apt.log")"
left=()
while IFS= read -r f; do
    [ -e "$root$f" ] && [ ! -d "$root$f" ] && left+=("$f")
done <"$work/files"
while IFS= read -r f; do
    left+=("${f#"$root"}")
done < <(find "$root" -xdev \( -path "$root/home" -o -path "$root/proc" -o -path "$root/sys" \
    -o -path "$root/dev" \) -prune -o -iname '*chatterwick*' -print)
grep -q '^chatterwick2:' "$root/etc/group" && left+=("the group chatterwick2")
[ ${#left[@]} -eq 0 ] || fail "left after the purge: ${left[*]}"
log "purged; nothing left"
