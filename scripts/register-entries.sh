#!/usr/bin/env bash
# Registers the programs in a build folder for this user: the desktop entry (and the scheme handler
# of the browser's passkey sign-in), the .vessa type, the archives' thumbnailer and the D-Bus
# activation of the intents' name, with the program's icon. Usage: register-entries.sh BUILD_FOLDER
# A file is replaced only when it changed, so reruns touch nothing.
#
# The folder's path goes into each file escaped as that file's reader wants it, whatever it holds
# (spaces, quotes, %, &, |, $, backslashes); a path with a line break cannot be written and is refused.
#
# These entries take the place of an installed package's for this user while they exist (the
# user's folders come first); `register-entries.sh --remove` removes every one of them, so that the
# installed program is the one the desktop starts again.
set -euo pipefail
cd "$(dirname "$0")/.."
data_home=${XDG_DATA_HOME:-$HOME/.local/share}

# What this script writes, under the user's data folder.
registered=(
  applications/kestrune.desktop
  mime/packages/kestrune-vessa.xml
  thumbnailers/kestrune-vessa.thumbnailer
  dbus-1/services/ostrelle.kestrune.Kestrune.service
  icons/hicolor/scalable/apps/kestrune.svg
)

if [ "${1:-}" = --remove ]; then
  removed=0
  for file in "${registered[@]}"; do
    if [ -e "$data_home/$file" ] || [ -L "$data_home/$file" ]; then
      rm -f "$data_home/$file"
      echo "Removed $data_home/$file"
      removed=$((removed + 1))
    fi
  done
  if [ "$removed" -gt 0 ]; then
    if [ -d "$data_home/applications" ]; then update-desktop-database "$data_home/applications" 2>/dev/null || true; fi
    if [ -d "$data_home/mime/packages" ]; then update-mime-database "$data_home/mime" 2>/dev/null || true; fi
  fi
  echo "This user's Kestrune entries are removed ($removed files); an installed package's take over."
  exit 0
fi
if [ $# -ne 1 ] || [ ! -d "$1" ]; then
  echo "Usage: register-entries.sh BUILD_FOLDER, or register-entries.sh --remove" >&2
  exit 2
fi

build=$(cd "$1" && pwd)
case "$build" in
  *$'\n'* | *$'\r'*)
    echo "register-entries.sh: the build folder's path holds a line break, which no entry can hold: $build" >&2
    exit 1
    ;;
esac

# A path with a character outside this set is quoted; a plain one stays bare, since xdg-open without
# a desktop environment cannot read quotes.
needs_quotes() { [[ $1 == *[!A-Za-z0-9/._+-]* ]]; }

# One argument of a desktop entry's Exec key: double quotes with ", `, $ and \ escaped inside, a
# literal % doubled, then the key's own string escaping (a backslash doubled) over all of it.
desktop_exec_word() {
  local word=$1
  if needs_quotes "$word"; then
    word=${word//\\/\\\\}
    word=${word//\"/\\\"}
    word=${word//\`/\\\`}
    word=${word//\$/\\\$}
    word="\"$word\""
  fi
  word=${word//%/%%}
  printf '%s' "${word//\\/\\\\}"
}

# One word of a command line read with shell quoting (the D-Bus service's Exec): single quotes,
# with a single quote written as '\''.
shell_word() {
  local word=$1
  if needs_quotes "$word"; then
    local quote="'\\''"
    word="'${word//\'/$quote}'"
  fi
  printf '%s' "$word"
}

# A key file string (the thumbnailer entry): a backslash doubled.
keyfile_string() { printf '%s' "${1//\\/\\\\}"; }

# Writes the template to stdout with each line that starts with a key in the pairs given
# ("Exec=kestrune" "replacement" …) starting with the replacement instead; nothing else changes.
render() {
  local template=$1
  shift
  local line key
  while IFS= read -r line || [ -n "$line" ]; do
    for ((i = 1; i < $#; i += 2)); do
      key=${!i}
      local next=$((i + 1))
      if [[ $line == "$key" || $line == "$key "* ]]; then
        line="${!next}${line#"$key"}"
        break
      fi
    done
    printf '%s\n' "$line"
  done <"$template"
}

install_if_changed() { # source destination
  if ! cmp -s "$1" "$2"; then
    mkdir -p "$(dirname "$2")"
    cp "$1" "$2.new" && mv -f "$2.new" "$2"
    return 0
  fi
  return 1
}
entry=$(mktemp)
trap 'rm -f "$entry"' EXIT

# The entry starts this build, its actions too.
render packaging/kestrune.desktop "Exec=kestrune" "Exec=$(desktop_exec_word "$build/kestrune")" >"$entry"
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
# File managers run this build's thumbnailer for archives. Its Exec is read with shell quoting after
# the % codes are replaced, and both keys are key file strings.
thumbnailer_exec=$(shell_word "$build/kestrune-thumbnailer")
render packaging/kestrune-vessa.thumbnailer \
  "TryExec=kestrune-thumbnailer" "TryExec=$(keyfile_string "$build/kestrune-thumbnailer")" \
  "Exec=kestrune-thumbnailer" "Exec=$(keyfile_string "${thumbnailer_exec//%/%%}")" >"$entry"
install_if_changed "$entry" "$data_home/thumbnailers/kestrune-vessa.thumbnailer" || true
# A call to the intents' bus name starts this build when no instance runs; the bus reads the value
# as a key file string, then with shell quoting.
render packaging/ostrelle.kestrune.Kestrune.service "Exec=kestrune" "Exec=$(keyfile_string "$(shell_word "$build/kestrune")")" >"$entry"
install_if_changed "$entry" "$data_home/dbus-1/services/ostrelle.kestrune.Kestrune.service" || true
# The entry's icon, by name as installed; the drawn mark serves every size.
install_if_changed packaging/icons/kestrune.svg "$data_home/icons/hicolor/scalable/apps/kestrune.svg" || true
