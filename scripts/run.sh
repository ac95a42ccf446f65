#!/usr/bin/env bash
# Installs what Kestrune needs, builds the program and its thumbnailer alone in build-app, registers
# its desktop entry, the .vessa type, the archives' thumbnailer and its D-Bus activation for this
# user, and starts it with the given arguments (files to open).
# Without a display it renders the first frame offscreen to build-app/first-frame.png instead.
# `run.sh --unregister` removes those entries again, and an installed package's serve this user.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = --unregister ]; then
  exec bash scripts/register-entries.sh --remove
fi

bash scripts/install-deps.sh
# KESTRUNE_APP_BUILD_DIR names a build that is configured already (CI's default build) to use instead.
app_build=${KESTRUNE_APP_BUILD_DIR:-build-app}
if [ -z "${KESTRUNE_APP_BUILD_DIR:-}" ]; then
  cmake -S . -B build-app -G Ninja -DKESTRUNE_TESTS=OFF -DKESTRUNE_BENCH=OFF -DKESTRUNE_WERROR="${KESTRUNE_WERROR:-OFF}" >/dev/null
fi
cmake --build "$app_build" --target kestrune kestrune-thumbnailer --parallel "${KESTRUNE_BUILD_JOBS:-$(nproc)}"

# Registration for this user, pointing at this build.
bash scripts/register-entries.sh "$app_build"

# As root, the sign-in page's engine runs only without its sandbox, which the app never turns off itself.
if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
  echo "Running as root: the sign-in page runs without the web engine's sandbox (QTWEBENGINE_DISABLE_SANDBOX=1)."
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are unset): rendering the first frame offscreen to $app_build/first-frame.png."
  QT_QPA_PLATFORM=offscreen exec "$app_build/kestrune" --smoke-screenshot "$app_build/first-frame.png"
fi
exec "$app_build/kestrune" "$@"
