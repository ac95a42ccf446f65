#!/usr/bin/env bash
# CI's checks of the Debian package, on a build that exists already (the default build):
#   - the package made of that build (scripts/package.sh BUILD), and lintian on it: no error, and
#     no warning but those named below;
#   - the package installed with apt: its files in place, the desktop entry valid, the MIME and
#     desktop databases updated by Debian's triggers (the package has no maintainer scripts), the
#     archive type opening in Kestrune, `kestrune --list-albums` answering from a terminal, and
#     GNOME's thumbnail factory drawing an archive through the installed thumbnailer in its sandbox
#     (the InstalledThumbnailer test);
#   - the package removed again: none of its files left, and the databases without its entries.
# Installs into /usr and removes again, so it is for CI's throwaway machine or a developer who
# wants exactly that; a package already installed is refused rather than replaced.
# Usage: scripts/package-checks.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=$(realpath "${1:-build}")

started=$SECONDS
step() { echo "== $1 (package checks at $(( (SECONDS - started) / 60 )) min $(( (SECONDS - started) % 60 )) s)"; }
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

if dpkg-query -W -f='${Status}' kestrune 2>/dev/null | grep -q 'ok installed'; then
  echo "package-checks.sh: kestrune is installed already; remove it first (apt remove kestrune)" >&2
  exit 1
fi

scratch=$(mktemp -d)
installed=0
cleanup() {
  if [ "$installed" -eq 1 ]; then
    echo "Removing the package after a failed check"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get remove --purge -y -qq kestrune >/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

step "the package of $build_dir"
deb=$(KESTRUNE_PACKAGE_OUT="$scratch" bash scripts/package.sh "$build_dir" | tail -n 1)
dpkg-deb --info "$deb" | sed -n '/Package:/,$p'
if dpkg-deb --control "$deb" "$scratch/control" && ls "$scratch/control" | grep -Eq '^(preinst|postinst|prerm|postrm)$'; then
  echo "the package has maintainer scripts; Debian's triggers update the databases" >&2
  exit 1
fi

step "lintian"
# Warnings left, each for its reason: none.
allowed_warnings=()
# Lintian fails on an error tag by itself (exit 2) and when it cannot run (exit 1, or 2 for a file
# it cannot open): a check that did not run must not pass either.
lintian_status=0
lintian --info --display-level '>=warning' "$deb" | tee "$scratch/lintian.log" || lintian_status=$?
if [ "$lintian_status" -ne 0 ] || grep -q '^E: ' "$scratch/lintian.log"; then
  echo "lintian reported errors or did not run to its end (exit $lintian_status)" >&2
  exit 1
fi
unexpected=$(grep '^W: ' "$scratch/lintian.log" | awk '{print $3}' | sort -u | grep -vxF -f <(printf '%s\n' "${allowed_warnings[@]}") || true)
if [ -n "$unexpected" ]; then
  echo "lintian warnings that are not expected: $unexpected" >&2
  exit 1
fi

step "installing the package"
installed=1
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "$deb" >/dev/null
dpkg-query -L kestrune | while IFS= read -r path; do [ -d "$path" ] || echo "$path"; done | sort >"$scratch/files"
cat "$scratch/files"
while IFS= read -r file; do
  test -e "$file" || { echo "missing after installing: $file" >&2; exit 1; }
done <"$scratch/files"
test -x /usr/bin/kestrune
test -x /usr/bin/kestrune-thumbnailer
desktop-file-validate /usr/share/applications/kestrune.desktop
# What Debian's triggers made of the package's files.
test -f /usr/share/mime/application/x-kestrune-vessa.xml
grep -q '^application/x-kestrune-vessa=.*kestrune\.desktop' /usr/share/applications/mimeinfo.cache
mkdir -p "$scratch/home"
opener=$(HOME="$scratch/home" XDG_DATA_HOME="$scratch/home/data" XDG_CONFIG_HOME="$scratch/home/config" \
  xdg-mime query default application/x-kestrune-vessa)
if [ "$opener" != kestrune.desktop ]; then
  echo "archives open in '$opener', not in kestrune.desktop" >&2
  exit 1
fi

step "kestrune --list-albums from a terminal"
# A user who never signed in, with a session bus of their own and no running instance: the
# installed program answers the query itself.
mkdir -p "$scratch/runtime" && chmod 700 "$scratch/runtime"
said=$(cd "$scratch/home" && env -u DISPLAY -u WAYLAND_DISPLAY HOME="$scratch/home" XDG_DATA_HOME="$scratch/home/data" \
  XDG_CONFIG_HOME="$scratch/home/config" XDG_CACHE_HOME="$scratch/home/cache" XDG_RUNTIME_DIR="$scratch/runtime" \
  QT_QPA_PLATFORM=offscreen timeout 120 dbus-run-session -- kestrune --list-albums 2>&1) || true
echo "$said" | tail -n 3
if ! grep -qF 'Open Kestrune and sign in to access your albums.' <<<"$said"; then
  echo "kestrune --list-albums did not answer as a signed-out user's query" >&2
  exit 1
fi

step "GNOME's thumbnail factory with the installed thumbnailer"
KESTRUNE_EXPECT_INSTALLED=1 ctest --test-dir "$build_dir" --output-on-failure --no-tests=error \
  -R '^InstalledThumbnailer\.' 2>&1 | tee "$scratch/ctest.log"
if ! grep -q '100% tests passed' "$scratch/ctest.log" || grep -q 'Skipped' "$scratch/ctest.log"; then
  echo "the thumbnail factory's test did not pass" >&2
  exit 1
fi

step "removing the package"
DEBIAN_FRONTEND=noninteractive $sudo apt-get remove --purge -y -qq kestrune >/dev/null
installed=0
left=0
while IFS= read -r file; do
  if [ -e "$file" ] || [ -L "$file" ]; then
    echo "left after removing: $file" >&2
    left=1
  fi
done <"$scratch/files"
if [ -e /usr/share/mime/application/x-kestrune-vessa.xml ]; then
  echo "the MIME database still knows the archive type" >&2
  left=1
fi
if grep -q 'kestrune\.desktop' /usr/share/applications/mimeinfo.cache 2>/dev/null; then
  echo "the desktop database still names kestrune.desktop" >&2
  left=1
fi
[ "$left" -eq 0 ]
echo "package checks passed"
