#!/usr/bin/env bash
# Undoes what 'make run' installed: every file its install step wrote (listed in
# build/install_manifest.txt), and the shared settings directory with its group unless the
# Debian package, which shares them, is installed.
set -euo pipefail
cd "$(dirname "$0")/.."

manifest=build/install_manifest.txt
if [ ! -f "$manifest" ]; then
    echo "uninstall.sh: nothing to undo ($manifest is missing: 'make run' has not installed)." >&2
    exit 0
fi
if [ "$(id -u)" -eq 0 ]; then
    as_root=()
else
    command -v sudo >/dev/null || { echo "uninstall.sh: removing needs root or sudo." >&2; exit 1; }
    as_root=(sudo)
fi
system_dir=$(sed -n 's/^CHATTERWICK_SYSTEM_DIR:PATH=//p' build/CMakeCache.txt)
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' build/CMakeCache.txt)

helper=$prefix/libexec/chatterwick2/system-dir
if [ -n "$system_dir" ] && [ -x "$helper" ] &&
    ! dpkg-query -W -f='${Status}' chatterwick2 2>/dev/null | grep -q 'install ok installed'; then
    "${as_root[@]}" "$helper" remove "$system_dir"
    echo "Removed $system_dir and the group chatterwick2."
fi
while IFS= read -r f; do
    "${as_root[@]}" rm -f -- "$f"
done <"$manifest"
# The directories that only the install made, where they are empty now.
for d in "$prefix/share/chatterwick2" "$prefix/libexec/chatterwick2" \
    /etc/ufw/applications.d /etc/firewalld/services /etc/firewalld \
    "$prefix"/share/icons/hicolor/*/apps "$prefix"/share/icons/hicolor/* \
    "$prefix/share/icons/hicolor" "$prefix/share/icons" "$prefix/share/metainfo"; do
    [ -d "$d" ] && "${as_root[@]}" rmdir --ignore-fail-on-non-empty -- "$d"
done
"${as_root[@]}" rm -f -- "$manifest"
echo "Removed what 'make run' installed under $prefix."
