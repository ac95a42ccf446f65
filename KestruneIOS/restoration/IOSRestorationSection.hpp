#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace kestrune {

// The three top-level sections of a window. The raw values are what snapshot files hold.
enum class IOSRestorationSection {
    vessa,        // the archive tab
    photos,       // the signed-in library's photo grid
    collections,  // albums, people, map, recent uploads and links
};

inline constexpr std::array<IOSRestorationSection, 3> allIOSRestorationSections{
    IOSRestorationSection::vessa, IOSRestorationSection::photos, IOSRestorationSection::collections};

std::string_view toString(IOSRestorationSection section);
// Only an exact, case-sensitive raw value converts.
std::optional<IOSRestorationSection> iosRestorationSectionFromString(std::string_view text);

}  // namespace kestrune
