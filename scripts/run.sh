#!/usr/bin/env bash
# Installs what Kestrune needs, builds the program and its thumbnailer alone in build-app, registers
# its desktop entry, the .vessa type, the archives' thumbnailer and its D-Bus activation for this
# user, and starts it with the given arguments (files to open).
# Without a display it renders the first frame offscreen to build-app/first-frame.png instead.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/install-deps.sh
cmake -S . -B build-app -G Ninja -DKESTRUNE_TESTS=OFF -DKESTRUNE_BENCH=OFF -DKESTRUNE_WERROR="${KESTRUNE_WERROR:-OFF}" >/dev/null
cmake --build build-app --target kestrune kestrune-thumbnailer --parallel "${KESTRUNE_BUILD_JOBS:-$(nproc)}"

# Registration for this user; a file is replaced only when it changed, so reruns touch nothing.
data_home=${XDG_DATA_HOME:-$HOME/.local/share}
install_if_changed() {  # source destination
  if ! cmp -s "$1" "$2"; then
    mkdir -p "$(dirname "$2")"
    cp "$1" "$2.new" && mv -f "$2.new" "$2"
    return 0
  fi
  return 1
}
entry=$(mktemp)
trap 'rm -f "$entry"' EXIT
# The entry starts this build, its actions too. The desktop entry format wants a path with reserved
# characters quoted; a plain one stays bare, since xdg-open without a desktop environment cannot read quotes.
exec_path="$root/build-app/kestrune"
case "$exec_path" in *[!A-Za-z0-9/._+-]*) exec_path="\"$exec_path\"" ;; esac
sed "s|^Exec=kestrune |Exec=$exec_path |" packaging/kestrune.desktop >"$entry"
if install_if_changed "$entry" "$data_home/applications/kestrune.desktop"; then
  update-desktop-database "$data_home/applications" 2>/dev/null || true
fi
# The browser's passkey sign-in comes back as a zorvane.kestrune: URL, which this entry takes.
if [ "$(XDG_DATA_HOME="$data_home" xdg-mime query default x-scheme-handler/zorvane.kestrune 2>/dev/null)" != kestrune.desktop ]; then
  XDG_DATA_HOME="$data_home" xdg-mime default kestrune.desktop x-scheme-handler/zorvane.kestrune
fi
if install_if_changed packaging/kestrune-vessa.xml "$data_home/mime/packages/kestrune-vessa.xml"; then
  update-mime-database "$data_home/mime"
fi
# File managers run this build's thumbnailer for archives. TryExec takes a bare path; Exec quotes
# one with reserved characters, as above.
thumbnailer_path="$root/build-app/kestrune-thumbnailer"
thumbnailer_exec=$thumbnailer_path
case "$thumbnailer_exec" in *[!A-Za-z0-9/._+-]*) thumbnailer_exec="\"$thumbnailer_exec\"" ;; esac
sed -e "s|^TryExec=kestrune-thumbnailer\$|TryExec=$thumbnailer_path|" \
  -e "s|^Exec=kestrune-thumbnailer |Exec=$thumbnailer_exec |" packaging/kestrune-vessa.thumbnailer >"$entry"
install_if_changed "$entry" "$data_home/thumbnailers/kestrune-vessa.thumbnailer" || true
# A call to the intents' bus name starts this build when no instance runs. The bus reads the
# line with shell quoting, as above.
sed "s|^Exec=kestrune\$|Exec=$exec_path|" packaging/ostrelle.kestrune.Kestrune.service >"$entry"
install_if_changed "$entry" "$data_home/dbus-1/services/ostrelle.kestrune.Kestrune.service" || true

# As root, the sign-in page's engine runs only without its sandbox, which the app never turns off itself.
if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
  echo "Running as root: the sign-in page runs without the web engine's sandbox (QTWEBENGINE_DISABLE_SANDBOX=1)."
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are unset): rendering the first frame offscreen to build-app/first-frame.png."
  QT_QPA_PLATFORM=offscreen exec build-app/kestrune --smoke-screenshot build-app/first-frame.png
fi
exec build-app/kestrune "$@"
