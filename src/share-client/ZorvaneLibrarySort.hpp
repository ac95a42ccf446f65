#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// The order of the photos grid. The raw values are what the server stores and is sent.
enum class ZorvaneLibrarySort {
    capture,  // by capture time
    saved,    // by the time the item was stored
};

inline constexpr std::array<ZorvaneLibrarySort, 2> allZorvaneLibrarySorts{ZorvaneLibrarySort::capture,
                                                                          ZorvaneLibrarySort::saved};

std::string_view toString(ZorvaneLibrarySort sort);
// Only an exact, case-sensitive raw value converts.
std::optional<ZorvaneLibrarySort> zorvaneLibrarySortFromString(std::string_view text);

}  // namespace kestrune
