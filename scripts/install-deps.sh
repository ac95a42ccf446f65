#!/usr/bin/env bash
# Installs every Debian 12 package that Kestrune's build, tests, fuzzing and benchmarks need.
# Idempotent: when everything is present it touches nothing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config g++ clang libclang-rt-14-dev
  # The linker: about ten times faster than ld.bfd on the program and the test programs.
  lld
  libssl-dev nlohmann-json3-dev libcurl4-openssl-dev libcpp-httplib-dev
  libexiv2-dev libsecret-1-dev libicu-dev libpsl-dev
  # HEIC/HEIF stills (Qt cannot read them on Debian 12).
  libheif-dev
  # Binary property lists of the preview disk cache's entries.
  libplist-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  gnome-keyring dbus dbus-daemon libsecret-tools
  # Qt: build, QML runtime and the modules the views import.
  qt6-base-dev qt6-declarative-dev qt6-qpa-plugins qml6-module-qtquick
  qml6-module-qtquick-controls qml6-module-qtquick-layouts qml6-module-qtquick-window
  qml6-module-qtquick-templates qml6-module-qtqml-workerscript qml6-module-qttest
  # Video: Qt Multimedia's GStreamer backend crashes without its plugins.
  qt6-multimedia-dev qml6-module-qtmultimedia gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  gstreamer1.0-libav gstreamer1.0-gl
  # Headless runs, desktop-file validation and our SVG icons.
  xvfb xauth desktop-file-utils shared-mime-info libqt6svg6
  # The login web view (Qt WebEngine and its page bridge); certutil trusts the test CA in tests.
  qt6-webengine-dev qml6-module-qtwebengine qt6-webchannel-dev qml6-module-qtwebchannel libnss3-tools
  # The browser sign-in's callback scheme: registering the handler and opening its URLs.
  xdg-utils
  # WebP previews (preview URLs may answer in it).
  qt6-image-formats-plugins
  # The map's offline world outline: the binned GSHHG shorelines and ncdump, converted at build time.
  gmt-gshhg-low netcdf-bin
  # The German locale that the tests' number formatting runs under (generated below).
  locales
  # Installing: the icon's sizes rendered at build time, the Debian package (CPack's dependencies
  # come from dpkg-shlibdeps) and its checks: lintian, the software centre page's and the XML files'
  # validators, and GNOME's thumbnail factory with its sandbox, through which the tests run the
  # installed thumbnailer.
  librsvg2-bin dpkg-dev lintian appstream libxml2-utils python3-gi gir1.2-gnomedesktop-3.0 bubblewrap
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  echo "Generating the locale de_DE.UTF-8"
  $sudo sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)$/\1/' /etc/locale.gen
  grep -qx 'de_DE\.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
  $sudo locale-gen >/dev/null
fi
