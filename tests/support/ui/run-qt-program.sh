#!/usr/bin/env bash
# Starts a program that runs Qt Quick (a UI test program, or kestrune itself in CI checks).
#   Default: the offscreen platform unless the environment chose one. For AddressSanitizer
#   builds it appends full allocation stacks (Qt's own frames are needed to match the
#   suppressions) and the suppressions of Qt's exit-time leaks (qt-leaks.supp) to the caller's
#   settings; builds without the sanitizers ignore both.
#   --webengine SUPPRESSIONS: a program that runs the web engine. Its library frees with a
#   mismatched delete inside WebContentsAdapter's destructor, so that check is off for these
#   programs, and SUPPRESSIONS (Qt's list plus the engine's) replaces qt-leaks.supp.
#   --xvfb: on a virtual X server with OpenGL (what draws video frames). There, at exit, the
#   system's D-Bus, PulseAudio and GLib clients that the X platform and GStreamer load keep a few
#   KB that LeakSanitizer reports, and the slow unwinder deadlocks against their threads loading
#   plugins; so these runs keep AddressSanitizer's and UBSan's error checks but not leak checks.
# Usage: run-qt-program.sh [--xvfb | --webengine SUPPRESSIONS] PROGRAM [ARGUMENT…]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

xvfb=false
suppressions=$here/qt-leaks.supp
if [ "${1:-}" = "--xvfb" ]; then
  xvfb=true
  shift
elif [ "${1:-}" = "--webengine" ]; then
  suppressions=$2
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}new_delete_type_mismatch=0"
  shift 2
fi
listing=false
for argument in "$@"; do
  [ "$argument" = "--gtest_list_tests" ] && listing=true
done

if $xvfb && ! $listing; then
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
  export QT_QPA_PLATFORM=xcb QSG_RENDER_LOOP=basic
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
fi
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}fast_unwind_on_malloc=0"
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$suppressions"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
exec "$@"
