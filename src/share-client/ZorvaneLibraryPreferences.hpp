#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace kestrune {

// The library's display preferences as the server stores them. Sort and filter stay texts so that
// a value this program does not know still decodes; the grid converts them with
// zorvaneLibrarySortFromString / zorvaneLibraryMediaFilterFromString.
struct ZorvaneLibraryPreferences {
    std::string photosSort;
    std::string photosFilter;
    bool peopleEnabled = false;
    // "cloud" or "local" as far as this program knows.
    std::optional<std::string> peopleMode;

    // Throws WireDecodingError.
    static ZorvaneLibraryPreferences fromJson(const nlohmann::json& value, const std::string& path);

    bool operator==(const ZorvaneLibraryPreferences&) const = default;
};

}  // namespace kestrune
