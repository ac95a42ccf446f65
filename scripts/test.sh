#!/usr/bin/env bash
# Installs what the build needs, configures, builds and runs every test with ctest.
# KESTRUNE_SANITIZE=ON builds with AddressSanitizer and UndefinedBehaviorSanitizer;
# KESTRUNE_WERROR=ON fails the build on any compiler warning; KESTRUNE_BENCH=OFF leaves the
# benchmarks out.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build_dir=${KESTRUNE_BUILD_DIR:-build}
sanitize=${KESTRUNE_SANITIZE:-OFF}
cmake -S . -B "$build_dir" -G Ninja -DKESTRUNE_SANITIZE="$sanitize" -DKESTRUNE_WERROR="${KESTRUNE_WERROR:-OFF}" -DKESTRUNE_BENCH="${KESTRUNE_BENCH:-ON}" >/dev/null
cmake --build "$build_dir" --parallel "$(nproc)"
ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)" --timeout 600 2>&1 | tee "$build_dir/ctest.log"
