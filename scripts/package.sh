#!/usr/bin/env bash
# Builds Kestrune's Debian package with CPack: installs what the build needs, builds a release in
# build-release (without tests or benchmarks) and writes kestrune_<version>_<arch>.deb into the
# repository's folder (or KESTRUNE_PACKAGE_OUT). Install it with `sudo apt install ./kestrune_*.deb`.
# Usage: scripts/package.sh [BUILD_FOLDER]
#   BUILD_FOLDER: a build that is configured and built already (CI's default build), packaged as it
#   is instead of the release build. A development or sanitizer build is refused.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${KESTRUNE_PACKAGE_OUT:-.}")

bash scripts/install-deps.sh
if [ $# -gt 1 ]; then
  echo "Usage: scripts/package.sh [BUILD_FOLDER]" >&2
  exit 2
fi
if [ $# -eq 1 ]; then
  build=$1
  if [ ! -f "$build/CMakeCache.txt" ]; then
    echo "package.sh: $build is not a configured build folder" >&2
    exit 1
  fi
  # A package never trusts a development server, nor carries the sanitizers' runtime.
  for option in KESTRUNE_DEV_TRUST KESTRUNE_SANITIZE KESTRUNE_FUZZ; do
    if grep -Eq "^$option:BOOL=(ON|1|TRUE|YES)$" "$build/CMakeCache.txt"; then
      echo "package.sh: $build is built with $option, which no package may be made from" >&2
      exit 1
    fi
  done
else
  build=build-release
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRUNE_TESTS=OFF -DKESTRUNE_BENCH=OFF \
    -DKESTRUNE_WERROR="${KESTRUNE_WERROR:-OFF}" >/dev/null
fi
cmake --build "$build" --parallel "${KESTRUNE_BUILD_JOBS:-$(nproc)}"

# CPack stages the install rules under /usr, computes the dependencies and writes the package.
rm -f "$build"/kestrune_*.deb
(cd "$build" && cpack -G DEB >cpack.log 2>&1) || {
  cat "$build/cpack.log" >&2
  exit 1
}
grep -F 'Packages the views and plugins need' "$build/cpack.log" || true
packages=("$build"/kestrune_*.deb)
if [ ${#packages[@]} -ne 1 ] || [ ! -f "${packages[0]}" ]; then
  echo "package.sh: CPack wrote no single package in $build" >&2
  exit 1
fi
mkdir -p "$out"
rm -f "$out"/kestrune_*.deb
mv -f "${packages[0]}" "$out/"
echo "$out/$(basename "${packages[0]}")"
