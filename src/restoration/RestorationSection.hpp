#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace kestrune {

// The three top-level sections of a window. The raw values are what snapshot files hold.
enum class RestorationSection {
    vessa,        // the archive tab
    photos,       // the signed-in library's photo grid
    collections,  // albums, people, map, recent uploads and links
};

inline constexpr std::array<RestorationSection, 3> allRestorationSections{
    RestorationSection::vessa, RestorationSection::photos, RestorationSection::collections};

std::string_view toString(RestorationSection section);
// Only an exact, case-sensitive raw value converts.
std::optional<RestorationSection> restorationSectionFromString(std::string_view text);

}  // namespace kestrune
