#!/usr/bin/env bash
# Builds the program and starts it for the desktop user (never as root on a user's desktop).
# With root or sudo it first installs what the build needs, installs the program under
# /usr/local with the port's capability and the shared settings directory, and starts the
# installed copy. Without either, where everything needed is already installed, it starts the
# program from the build tree and says what it could not set up.
set -euo pipefail
cd "$(dirname "$0")/.."

prefix=/usr/local
bindir=$prefix/bin

# sudo is used where it can be: without a password, or for a member of the admin groups who
# can type one.
can_sudo() {
    command -v sudo >/dev/null || return 1
    sudo -n true 2>/dev/null && return 0
    [ -t 0 ] && id -nG | tr ' ' '\n' | grep -qxE 'sudo|admin|wheel'
}
if [ "$(id -u)" -eq 0 ]; then
    install=yes as_root=()
elif can_sudo; then
    install=yes as_root=(sudo)
else
    install=no as_root=()
fi

# Who the program runs for: the user behind sudo, else whoever runs this.
user=${SUDO_USER:-$(id -un)}

scripts/install-deps.sh run

# Built as the desktop user where we are root through sudo, so the tree stays theirs.
build=(scripts/build.sh build -DCMAKE_INSTALL_PREFIX="$prefix" -DCW_BUILD_TESTS=OFF
    -DCW_BUILD_BENCH=OFF -DCW_WERROR=OFF)
if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
    sudo -u "$SUDO_USER" "${build[@]}"
else
    "${build[@]}"
fi
system_dir=$(sed -n 's/^CHATTERWICK_SYSTEM_DIR:PATH=//p' build/CMakeCache.txt)

if [ "$install" = yes ]; then
    "${as_root[@]}" cmake --install build >/dev/null
    # The default port 243 is below 1024.
    if ! "${as_root[@]}" setcap cap_net_bind_service=+ep "$bindir/chatterwick2"; then
        echo "run.sh: could not give $bindir/chatterwick2 the right to listen on port 243;" \
            "it will say so at start and run with the server paused." >&2
    fi
    "${as_root[@]}" "$prefix/libexec/chatterwick2/system-dir" setup "$system_dir"
    echo "Installed to $prefix (the menu entry, the start at login, the man page, the firewall" \
        "profiles); config.ini lives in $system_dir. 'make uninstall' removes it all."
    launcher=$bindir/chatterwick2-launch
else
    launcher=$PWD/build/chatterwick2-launch-here
    echo "run.sh: no root and no sudo, so nothing is installed: starting the program from" \
        "the build tree, without the menu entry and the start at login." >&2
    echo "run.sh: it has no right to listen on port 243, so it will say so and run with its" \
        "server paused ('sudo make run' once gives it that right)." >&2
    if [ ! -d "$system_dir" ] || [ ! -w "$system_dir" ]; then
        echo "run.sh: $system_dir does not exist or is not writable for you, so the settings" \
            "cannot be saved ('sudo make run' once sets it up)." >&2
    fi
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No graphical display (neither DISPLAY nor WAYLAND_DISPLAY is set): Chatterwick 2 is" \
        "built but not started. Start it from a desktop session: $launcher" >&2
    exit 1
fi

if [ "$(id -un)" = "$user" ]; then
    exec "$launcher"
fi
# Root through sudo: start it as the desktop user, with that user's display and session.
session=(DISPLAY WAYLAND_DISPLAY XAUTHORITY DBUS_SESSION_BUS_ADDRESS)
vars=()
for v in "${session[@]}"; do
    [ -n "${!v:-}" ] && vars+=("$v=${!v}")
done
runtime=/run/user/$(id -u "$user")
[ -d "$runtime" ] && vars+=("XDG_RUNTIME_DIR=$runtime")
exec sudo -u "$user" -H env "${vars[@]}" "$launcher"
