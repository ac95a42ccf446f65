#!/usr/bin/env bash
# Development only: tries the window against the development server and its sample library.
# Builds kestrune with KESTRUNE_DEV_TRUST and the server (kestrune_dev_server) in build-dev, starts
# the server (arguments go to it: --fixtures DIR, --copies N), and runs the window with a home and
# XDG folders of its own under build-dev/home and a D-Bus session of its own, so the sample library
# never meets your own data, keyring or running Kestrune. Sign in with the user name and password
# printed below. The server stops when the window closes.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="$root/build-dev"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "The window needs a display; without one, run: xvfb-run -a bash scripts/run-dev.sh" >&2
  exit 1
fi

bash scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja -DKESTRUNE_DEV_TRUST=ON -DKESTRUNE_BENCH=OFF \
  -DKESTRUNE_WERROR="${KESTRUNE_WERROR:-OFF}" >/dev/null
cmake --build "$build" --target kestrune kestrune_dev_server --parallel "${KESTRUNE_BUILD_JOBS:-$(nproc)}"

log="$build/dev-server.log"
"$build/tests/kestrune_dev_server" "$@" >"$log" 2>&1 &
server=$!
stop_server() {
  if kill -0 "$server" 2>/dev/null; then
    kill -TERM "$server"
    wait "$server" || true
  fi
}
trap stop_server EXIT

echo "Starting the development server (it prepares the sample library's previews first)…"
until grep -q '^Serving' "$log"; do
  if ! kill -0 "$server" 2>/dev/null; then
    cat "$log" >&2
    echo "The development server did not start." >&2
    exit 1
  fi
  sleep 0.5
done
printed() { sed -n "s/^$1: //p" "$log" | head -n 1; }
origin=$(printed origin)
media_host=$(printed "media host")
port=$(printed port)
ca_file=$(printed "ca file")
host=${origin#https://}
host=${host%%:*}

# The window's own home, XDG folders and temporary root. The display keeps working: the X
# authority and a Wayland socket named relative to the old runtime folder are passed on.
home="$build/home"
runtime="$build/runtime"
mkdir -p "$home" "$runtime"
chmod 700 "$home" "$runtime"
if [ -z "${XAUTHORITY:-}" ] && [ -f "$HOME/.Xauthority" ]; then export XAUTHORITY="$HOME/.Xauthority"; fi
if [ -n "${WAYLAND_DISPLAY:-}" ] && [ "${WAYLAND_DISPLAY#/}" = "$WAYLAND_DISPLAY" ] && [ -n "${XDG_RUNTIME_DIR:-}" ]; then
  export WAYLAND_DISPLAY="$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY"
fi
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
export XDG_CACHE_HOME="$home/.cache" XDG_STATE_HOME="$home/.local/state" XDG_RUNTIME_DIR="$runtime"

# The sign-in page's engine trusts the server's CA through the home's NSS database (a new CA each
# start, under one name) and resolves both hosts to this machine.
nssdb="sql:$home/.pki/nssdb"
if [ ! -f "$home/.pki/nssdb/cert9.db" ]; then
  mkdir -p "$home/.pki/nssdb"
  certutil -N -d "$nssdb" --empty-password
fi
certutil -D -d "$nssdb" -n "Kestrune development server" 2>/dev/null || true
certutil -A -d "$nssdb" -n "Kestrune development server" -t "C,," -i "$ca_file"
export QTWEBENGINE_CHROMIUM_FLAGS="--host-resolver-rules=\"MAP $host 127.0.0.1,MAP $media_host 127.0.0.1\" --no-proxy-server"

# The program's own sessions: the same CA and hosts, and the media host's signed addresses, which
# name no port, sent to the server's.
export KESTRUNE_SERVER_ORIGIN="$origin" KESTRUNE_MEDIA_HOST="$media_host"
export KESTRUNE_DEV_CA_FILE="$ca_file"
export KESTRUNE_DEV_RESOLVE="$host:$port,$media_host:$port,$media_host:443:$port"

if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
  echo "Running as root: the sign-in page runs without the web engine's sandbox (QTWEBENGINE_DISABLE_SANDBOX=1)."
fi

echo
echo "Development server at $origin ($(printed items) items; log: $log)"
echo "Sign in with user name \"$(printed "user name")\" and password \"$(printed password)\"."
echo "This window's data lives in $home."
echo
# The session's keyring (in that home) is made and unlocked with an empty password first, so keeping
# the sign-in asks nothing.
status=0
dbus-run-session -- bash -c 'echo "" | gnome-keyring-daemon --unlock --components=secrets >/dev/null; exec "$0"' \
  "$build/kestrune" || status=$?
exit "$status"
