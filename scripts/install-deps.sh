#!/usr/bin/env bash
# Installs every Debian 12 package that Kestrune's build, tests, fuzzing and benchmarks need.
# Idempotent: when everything is present it touches nothing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config g++ clang libclang-rt-14-dev
  libssl-dev nlohmann-json3-dev libcurl4-openssl-dev libcpp-httplib-dev
  libexiv2-dev libsecret-1-dev libicu-dev libpsl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  gnome-keyring dbus dbus-daemon libsecret-tools
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
