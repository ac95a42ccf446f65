/*
 * Picks an asset's display name by searching its resources in order for a photo.
 */
#include "archive/LivePhotoAsset.hpp"

namespace kestrune {

std::string LivePhotoAsset::displayName() const {
    for (const auto& resource : resources) {
        if (resource.role == VessaResourceRole::photo) return resource.originalFilename;
    }
    return "Live Photo";
}

}  // namespace kestrune
