#!/bin/sh
# Sets up or removes the directory that holds the computer-wide config.ini.
# Usage: system-dir setup|remove DIR
#
# The program saves config.ini by writing a temporary file beside it and renaming it over the
# old one, so every user who may save settings needs write access to the directory itself,
# and a sticky directory would refuse the rename over another user's file. The directory
# therefore belongs to root and the group chatterwick2 (mode 2775: setgid, so every file made
# in it keeps that group) and is never world-writable; the computer's users are members of
# the group. Whoever is not a member still reads the settings but cannot save them.
set -eu

group=chatterwick2
action=${1:-}
dir=${2:-}
[ -n "$action" ] && [ -n "$dir" ] || { echo "usage: $0 setup|remove DIR" >&2; exit 2; }

# The users of the computer: the accounts in the range that adduser and useradd give people.
human_users() {
    uid_min=$(awk '$1 == "UID_MIN" {print $2}' /etc/login.defs 2>/dev/null)
    uid_max=$(awk '$1 == "UID_MAX" {print $2}' /etc/login.defs 2>/dev/null)
    getent passwd | awk -F: -v lo="${uid_min:-1000}" -v hi="${uid_max:-60000}" \
        '$3 >= lo && $3 <= hi && $1 != "nobody" {print $1}'
}

case $action in
setup)
    # The users there are when the group is made join it; later ones an administrator adds,
    # and one taken out of it stays out when this runs again (an upgrade).
    if ! getent group "$group" >/dev/null; then
        groupadd --system "$group"
        for user in $(human_users); do
            usermod -a -G "$group" "$user"
        done
    fi
    mkdir -p "$dir"
    # An earlier install may have left the directory world-writable: anyone could have put
    # anything in it. Keep config.ini only if it is still a plain file, and drop leftover
    # temporary files of interrupted saves.
    if [ -L "$dir/config.ini" ] || { [ -e "$dir/config.ini" ] && [ ! -f "$dir/config.ini" ]; }; then
        rm -rf "$dir/config.ini"
    fi
    find "$dir" -mindepth 1 -maxdepth 1 -name '.config.ini.??????' -exec rm -f {} +
    chown root:"$group" "$dir"
    chmod 2775 "$dir"
    if [ -f "$dir/config.ini" ]; then
        chgrp "$group" "$dir/config.ini"
        chmod 0664 "$dir/config.ini"
    fi
    ;;
remove)
    rm -rf "$dir"
    if getent group "$group" >/dev/null; then
        groupdel "$group"
    fi
    ;;
*)
    echo "usage: $0 setup|remove DIR" >&2
    exit 2
    ;;
esac
