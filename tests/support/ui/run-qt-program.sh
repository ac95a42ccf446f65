#!/usr/bin/env bash
# Starts a program that runs Qt Quick (a UI test program, or kestrune itself in CI checks):
#   - on the offscreen platform unless the environment chose one, or with --xvfb on a virtual
#     X server with OpenGL (what draws video frames);
#   - with, for AddressSanitizer builds, full allocation stacks (Qt's own frames are needed to
#     match the suppressions) and the suppressions of Qt's exit-time leaks (qt-leaks.supp). Both
#     are appended to what the caller set, and ignored by builds without the sanitizers.
# Usage: run-qt-program.sh [--xvfb] PROGRAM [ARGUMENT…]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

xvfb=false
if [ "${1:-}" = "--xvfb" ]; then
  xvfb=true
  shift
fi
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}fast_unwind_on_malloc=0"
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$here/qt-leaks.supp"

listing=false
for argument in "$@"; do
  [ "$argument" = "--gtest_list_tests" ] && listing=true
done
if $xvfb && ! $listing; then
  export QT_QPA_PLATFORM=xcb QSG_RENDER_LOOP=basic
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
fi
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
exec "$@"
