#!/usr/bin/env bash
# CI checks of the user interface beyond ctest, on an existing build:
#   - qmllint over every QML file of the Kestrune.Ui module (all_qmllint); any warning fails;
#   - the first frame drawn by OpenGL on a virtual X server (offscreen draws through the software
#     scene graph, which is not what users get);
#   - the README's run command once without a display, on APP_BUILD_DIR when given (a default
#     build that has the program already) or else on its own build-app;
#   - the single-instance forward on a session bus of its own.
# Usage: scripts/ui-checks.sh [build-dir [app-build-dir]]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
app_build=${2:-build-app}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

echo "== qmllint"
cmake --build "$build_dir" --target all_qmllint 2>&1 | tee "$scratch/qmllint.log"
if grep -qE '^(Warning|Error|Info):' "$scratch/qmllint.log"; then
  echo "qmllint reported problems" >&2
  exit 1
fi

echo "== first frame with OpenGL on Xvfb"
png="$scratch/first-frame-gl.png"
# The launcher runs it as the UI tests run: QSG_RENDER_LOOP=basic under xvfb-run, and with the
# sanitizer settings of Qt programs.
tests/support/ui/run-qt-program.sh --xvfb "$build_dir/kestrune" --smoke-screenshot "$png"
# The program refuses an empty frame itself; here the file must be a real PNG as well.
if [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" != "89504e470d0a1a0a" ] || [ "$(stat -c %s "$png")" -lt 1024 ]; then
  echo "the OpenGL first frame is not a PNG image" >&2
  exit 1
fi

echo "== run command without a display"
(
  unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
  export XDG_DATA_HOME="$scratch/data"  # registers into a throwaway folder, not the CI user's
  export XDG_CONFIG_HOME="$scratch/config"  # where xdg-mime keeps the URL scheme's handler
  if [ "$app_build" != build-app ]; then export KESTRUNE_APP_BUILD_DIR="$app_build"; fi
  bash scripts/run.sh
)
test -s "$app_build/first-frame.png"
# The registered thumbnailer is this build's.
grep -qx "TryExec=$(cd "$app_build" && pwd)/kestrune-thumbnailer" "$scratch/data/thumbnailers/kestrune-vessa.thumbnailer"
test -x "$app_build/kestrune-thumbnailer"

echo "== single instance on the session bus"
bash scripts/instance-forward-test.sh "$build_dir"
