#!/usr/bin/env bash
# Runs the keychain tests and the protected-data check (which locks the default collection) against
# a real Secret Service: gnome-keyring-daemon, unlocked with an empty password, in a private D-Bus
# session and a throwaway home, so no user keyring is touched.
# Usage: scripts/keyring-test.sh [build-dir]   (the build must exist already)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=$(realpath "${1:-build}")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/runtime"
chmod 700 "$scratch/runtime"
unset DISPLAY WAYLAND_DISPLAY GNOME_KEYRING_CONTROL
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/home/.local/share" XDG_CONFIG_HOME="$scratch/home/.config" \
  XDG_CACHE_HOME="$scratch/home/.cache" XDG_RUNTIME_DIR="$scratch/runtime"
# Absence of the service is a failure here, not a reason to skip.
export KESTRUNE_REQUIRE_SECRET_SERVICE=1

dbus-run-session -- bash -c '
  set -euo pipefail
  # An empty password, ended by a newline (without it no login keyring is made).
  echo "" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  ctest --test-dir "$1" --output-on-failure --no-tests=error -R "Keychain|ProtectedDataKeyring|IntentKeyring"
' keyring-test "$build_dir"
