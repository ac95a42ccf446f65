#!/usr/bin/env bash
# Runs the single-instance tests (a second launch hands its files to the running instance) on a
# session bus of their own. Run as root, the bus also admits other users, so that the test can show
# that Kestrune itself refuses their requests.
# Usage: scripts/instance-forward-test.sh [build-dir]   (the build must exist already)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=$(realpath "${1:-build}")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch"
mkdir -p "$scratch/runtime"
chmod 700 "$scratch/runtime"
unset DISPLAY WAYLAND_DISPLAY
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$scratch/runtime"

cat >"$scratch/session.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$scratch</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
if [ "$(id -u)" -eq 0 ] && command -v runuser >/dev/null; then
  export KESTRUNE_BUS_ADMITS_OTHER_USERS=1
fi

dbus-run-session --config-file="$scratch/session.conf" -- \
  ctest --test-dir "$build_dir" --output-on-failure --no-tests=error -R '^(InstanceForward|IntentForward|IntentForwardAlone|IntentActivation)\.'
