#!/bin/sh
# Builds the Debian package, unpacks it into a scratch root and checks what it holds, that
# the installed server starts with a configuration path and stops on SIGTERM, and that the
# systemd unit is valid.
set -eu
build="$1"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/lum-server_*_*.deb | head -n 1)
dpkg-deb -x "$deb" "$root"
libdir=$(dirname "$(find "$root/usr/lib" -name librs.so.1 | head -n 1)")
for f in usr/bin/lum-server usr/bin/lumctl usr/share/lum-server/server.conf \
         usr/share/lum-server/lum-server-config-init usr/share/lum-server/scripts/sleep.sh \
         usr/lib/systemd/user/lum-server.service usr/share/man/man1/lum-server.1.gz \
         usr/share/man/man1/lumctl.1.gz; do
    [ -e "$root/$f" ] || { echo "missing from the package: $f"; exit 1; }
done
[ -e "$libdir/librs.so.1" ] || { echo "missing librs.so.1"; exit 1; }
dpkg-deb -f "$deb" Depends | grep -q libevent || { echo "no libevent dependency"; exit 1; }

# The installed server finds librs through its run path, not through the build tree.
if ldd "$root/usr/bin/lum-server" | grep -q "$build"; then
    echo "lum-server links the build tree"; exit 1
fi
ldd "$root/usr/bin/lum-server" | grep -q "$root/usr/bin/../lib/.*lum-server/librs.so.1" || { echo "librs not found via run path"; exit 1; }

# First start: the user's configuration is made from the default.
home="$root/home"
mkdir -p "$home"
sed "s|/usr/share/lum-server|$root/usr/share/lum-server|" "$root/usr/share/lum-server/lum-server-config-init" > "$root/init.sh"
env -u XDG_CONFIG_HOME -u XDG_STATE_HOME HOME="$home" sh "$root/init.sh"
conf="$home/.config/lum-server/server.conf"
[ -f "$conf" ] || { echo "no user configuration created"; exit 1; }
grep -q "file=$home/.local/state/lum-server/server.log" "$conf" || { echo "log path not set"; exit 1; }

# Loopback ports of its own; started with the configuration path, stopped with SIGTERM.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
sed -i "s|^listener=0.0.0.0:45100|listener=127.0.0.1:$port|; s|^listener=0.0.0.0:45102|listener=127.0.0.1:$((port+1))|; s|^listener=127.0.0.1:45103|listener=127.0.0.1:$((port+2))|" "$conf"
RS_NULL_INPUT=1 "$root/usr/bin/lum-server" "$conf" >"$root/out" 2>&1 &
pid=$!
for _ in $(seq 1 100); do
    grep -q "Server state changed: INIT -> RUNNING" "$root/out" 2>/dev/null && break
    grep -q "HTTP server listening" "$root/out" 2>/dev/null && break
    sleep 0.05
done
"$root/usr/bin/lumctl" ping --port "$port" --count 1 >/dev/null || { echo "installed server not answering"; cat "$root/out"; kill $pid; exit 1; }
kill -TERM $pid
status=0
wait $pid || status=$?
[ "$status" -eq 0 ] || { echo "exit status $status after SIGTERM"; exit 1; }
grep -q "STOPPING -> STOPPED" "$home/.local/state/lum-server/server.log" || { echo "no orderly stop logged"; exit 1; }

if command -v systemd-analyze >/dev/null 2>&1; then
    unit="$root/lum-server.service"
    sed "s|/usr/bin/lum-server|$root/usr/bin/lum-server|; s|/usr/share/lum-server|$root/usr/share/lum-server|" \
        "$root/usr/lib/systemd/user/lum-server.service" > "$unit"
    # System mode: a user manager needs a session this check may not have.
    if ! out=$(systemd-analyze verify --man=no "$unit" 2>&1) || echo "$out" | grep -qi "unknown\|invalid"; then
        echo "systemd unit does not verify: $out"; exit 1
    fi
fi
echo "1 passed, 0 failed"
