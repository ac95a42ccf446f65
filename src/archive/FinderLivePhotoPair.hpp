#pragma once

#include "platform/time/Date.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// How loose photo and movie files were matched: by the embedded Live Photo content identifier,
// or by identical base file names.
enum class FinderPairingMode { metadata, filename };

inline constexpr std::array<FinderPairingMode, 2> kAllFinderPairingModes{FinderPairingMode::metadata,
                                                                         FinderPairingMode::filename};

std::string toRawValue(FinderPairingMode mode);
std::optional<FinderPairingMode> finderPairingModeFromRawValue(std::string_view text);

// A photo file and a movie file that belong together.
struct FinderLivePhotoPair {
    std::filesystem::path photoURL;
    std::filesystem::path videoURL;
    std::string photoTypeIdentifier;
    std::string videoTypeIdentifier;
    FinderPairingMode mode = FinderPairingMode::metadata;
    // The shared content identifier (metadata mode) or base file name (filename mode).
    std::string matchKey;
    std::optional<Date> creationDate;

    bool operator==(const FinderLivePhotoPair&) const = default;
};

// What a scan of picked files and folders found.
struct FinderLivePhotoBatchScan {
    std::int64_t mediaFileCount = 0;
    std::vector<FinderLivePhotoPair> pairs;
    // One line per file or pair that could not be used.
    std::vector<std::string> issues;

    bool operator==(const FinderLivePhotoBatchScan&) const = default;
};

}  // namespace kestrune
