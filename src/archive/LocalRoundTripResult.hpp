#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kestrune {

// An archive restored into the photo library, with the digests of what went in and came back.
struct LocalRoundTripResult {
    std::string restoredAssetIdentifier;
    bool restoredAsLivePhoto = false;
    std::string originalPhotoSHA256;
    std::string restoredPhotoSHA256;
    std::string originalVideoSHA256;
    std::string restoredVideoSHA256;
    // A directory kept for inspection, when one was.
    std::optional<std::filesystem::path> diagnosticsDirectory;
};

}  // namespace kestrune
