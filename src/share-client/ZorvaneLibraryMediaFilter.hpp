#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace kestrune {

// Which media the photos grid shows. The raw values are what the server stores and is sent.
enum class ZorvaneLibraryMediaFilter {
    all,
    still,
    vessa,
    video,
};

inline constexpr std::array<ZorvaneLibraryMediaFilter, 4> allZorvaneLibraryMediaFilters{
    ZorvaneLibraryMediaFilter::all, ZorvaneLibraryMediaFilter::still, ZorvaneLibraryMediaFilter::vessa,
    ZorvaneLibraryMediaFilter::video};

std::string_view toString(ZorvaneLibraryMediaFilter filter);
// Only an exact, case-sensitive raw value converts.
std::optional<ZorvaneLibraryMediaFilter> zorvaneLibraryMediaFilterFromString(std::string_view text);

}  // namespace kestrune
