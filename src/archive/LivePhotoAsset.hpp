#pragma once

#include "archive/VessaManifest.hpp"
#include "archive/VessaResourceRole.hpp"
#include "platform/time/Date.hpp"

#include <optional>
#include <string>
#include <vector>

namespace kestrune {

struct LivePhotoResourceDescription {
    // The role's raw value, "-" and the original file name.
    std::string id;
    VessaResourceRole role = VessaResourceRole::photo;
    std::string originalFilename;
    std::string uniformTypeIdentifier;
};

// A Live Photo of the photo library: its photo resource first, then the paired video.
struct LivePhotoAsset {
    std::string id;
    std::optional<Date> creationDate;
    std::optional<VessaLocation> location;
    std::vector<LivePhotoResourceDescription> resources;

    // The file name of the first photo resource (even an empty one), else "Live Photo".
    std::string displayName() const;
};

}  // namespace kestrune
