/*
 * Holds the launcher's shortcuts in one constant table, apart from the titles of the intents they
 * run. The table and its string literals last for the whole program, so the span and views handed
 * out do not dangle.
 */
#include "app/KestruneAppShortcuts.hpp"

#include <array>

namespace kestrune {

namespace {

// The album shortcut opens the chooser: the desktop gives an action no parameter.
constexpr std::array shortcuts{
    KestruneAppShortcuts::Shortcut{KestruneAppShortcuts::Intent::openPhotos, "Browse Library", "browse-library",
                                   "--open-photos"},
    KestruneAppShortcuts::Shortcut{KestruneAppShortcuts::Intent::openCollections, "Collections", "collections",
                                   "--open-collections"},
    KestruneAppShortcuts::Shortcut{KestruneAppShortcuts::Intent::openAlbum, "Open Album", "open-album",
                                   "--choose-album"},
    KestruneAppShortcuts::Shortcut{KestruneAppShortcuts::Intent::exportLivePhoto, "Export Live Photo",
                                   "export-live-photo", "--export-live-photo"},
};

}  // namespace

std::span<const KestruneAppShortcuts::Shortcut> KestruneAppShortcuts::appShortcuts() { return shortcuts; }

// These differ from the table's short titles: openPhotos is "Open Photos" here but "Browse
// Library" in the launcher.
std::string_view KestruneAppShortcuts::intentTitle(Intent intent) {
    // There is no default case, so a compiler that checks enum switches can warn about an intent
    // without a title.
    switch (intent) {
    case Intent::openPhotos: return "Open Photos";
    case Intent::openCollections: return "Open Collections";
    case Intent::openAlbum: return "Open Album";
    case Intent::exportLivePhoto: return "Export Live Photo as Vessa";
    }
    return "";  // unreachable: the switch names every intent
}

void KestruneAppShortcuts::updateAppShortcutParameters() {}

}  // namespace kestrune
