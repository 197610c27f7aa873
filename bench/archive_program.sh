#!/usr/bin/env bash
# The real program with archives of 0 (none), 1, 10 and 100 MB: how soon it listens, how soon a
# message sent at start-up is in archive.ini, its peak and anonymous resident memory (also
# after 500 more messages), how long the exit takes, and whether archive.ini is the old bytes
# followed by the new entries. Each row stands beside the same run's empty-archive row.
#
#   bench/archive_program.sh BUILD_DIR [MB...]      (default sizes: 0 1 10 100)
#
# The program keeps config.ini in the build's system directory (configure the build with
# -DCHATTERWICK_SYSTEM_DIR=<build>/system); the old one is put back afterwards. Runs on the
# offscreen platform; needs python3.
set -euo pipefail
build=$(cd "${1:?usage: archive_program.sh BUILD_DIR [MB...]}" && pwd)
shift
sizes=("${@:-0 1 10 100}")
read -r -a sizes <<<"${sizes[*]}"
program=$build/chatterwick2
assets=$(cd "$(dirname "$0")/../assets" && pwd)
system=$build/system
config=$system/config.ini
port=$((20000 + RANDOM % 20000))

mkdir -p "$system"
saved=$(mktemp)
had_config=0
[ -f "$config" ] && { cp "$config" "$saved"; had_config=1; }
work=$(mktemp -d "$PWD/archive_program-XXXXXX")
restore() {
    if [ "$had_config" = 1 ]; then cp "$saved" "$config"; else rm -f "$config"; fi
    rm -rf "$work" "$saved"
}
trap restore EXIT
printf '[Chatterwick 2]\r\nAlphaSPLASH=0\r\nSounds=0\r\nDontActivateServer=0\r\nAlwaysNetSend=0\r\nDefPort=%s\r\n' \
    "$port" >"$config"

now_ms() { date +%s%3N; }
status_kb() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/status"; }
send() { # send COUNT messages
    python3 - "$port" "$1" <<'PY'
import socket, sys
for i in range(int(sys.argv[2])):
    s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
    s.sendall(("\xcf\xf0\xe8\xe2\xe5\xf2 %d" % i).encode("latin-1"))
    s.close()
PY
}
# An archive of about MB megabytes in the program's own entry layout.
make_archive() {
    python3 - "$1" "$2" <<'PY'
import sys
size = int(sys.argv[2]) << 20
entry = b">> 14:05:09 PC-07\r\n          " + "Привет, как дела? Всё хорошо.".encode("cp1251") + b" %d\r\n\r\n\r\n"
with open(sys.argv[1], "wb") as f:
    n = 0
    while f.tell() < size:
        f.write(entry % n)
        n += 1
PY
}

printf '%-8s %10s %10s %10s %12s %16s %9s %s\n' archive listen_ms stored_ms peak_MB RssAnon_MB "RssAnon+500_MB" exit_ms "archive.ini"
for mb in "${sizes[@]}"; do
    dir=$work/$mb
    mkdir -p "$dir"
    # What the launcher links into the working directory: the icons, the sound, the help.
    for f in Active.ico deActive.ico Sending.ico Msg.wav help.htm; do
        ln -s "$assets/$f" "$dir/$f"
    done
    [ "$mb" -gt 0 ] && make_archive "$dir/archive.ini" "$mb"
    old=$dir/old.ini
    if [ -f "$dir/archive.ini" ]; then cp "$dir/archive.ini" "$old"; else : >"$old"; fi
    cat "$dir/archive.ini" >/dev/null 2>&1 || true # warm cache: the same for every size
    oldsize=$(stat -c %s "$old")

    start=$(now_ms)
    (cd "$dir" && QT_QPA_PLATFORM=offscreen exec "$program" >/dev/null 2>&1) &
    pid=$!
    until ss -Hltn "sport = :$port" | grep -q .; do
        kill -0 $pid 2>/dev/null || { echo "the program ended" >&2; exit 1; }
        sleep 0.005
    done
    listen=$(($(now_ms) - start))
    # From the connection to the entry in archive.ini, timed inside one interpreter.
    stored=$(python3 - "$port" "$dir/archive.ini" "$oldsize" <<'PY'
import os, socket, sys, time
t = time.monotonic()
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
s.sendall("\xcf\xf0\xe8\xe2\xe5\xf2".encode("latin-1"))
s.close()
def size():
    try:
        return os.stat(sys.argv[2]).st_size
    except OSError:
        return 0
while size() <= int(sys.argv[3]):
    if time.monotonic() - t > 30:
        sys.exit("nothing stored in 30 s")
    time.sleep(0.002)
print(round((time.monotonic() - t) * 1000))
PY
)
    sleep 2 # the start-up check of the file is over by then
    anon=$(status_kb $pid RssAnon)
    send 500
    sleep 1
    anon500=$(status_kb $pid RssAnon)
    peak=$(status_kb $pid VmHWM)
    t=$(now_ms)
    kill -TERM $pid
    wait $pid || true
    exit_ms=$(($(now_ms) - t))
    if cmp -s -n "$oldsize" "$old" "$dir/archive.ini" &&
        [ "$(tail -c +$((oldsize + 1)) "$dir/archive.ini" | grep -c '^>> ')" = 501 ]; then
        kept="old bytes + 501 entries"
    else
        kept="CHANGED"
    fi
    printf '%-8s %10d %10d %10.1f %12.1f %16.1f %9d %s\n' "${mb}MB" "$listen" "$stored" \
        "$(echo "$peak/1024" | bc -l)" "$(echo "$anon/1024" | bc -l)" "$(echo "$anon500/1024" | bc -l)" \
        "$exit_ms" "$kept"
    rm -rf "$dir"
done
