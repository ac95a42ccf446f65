/*
 * Picks the one resource that stands for an asset, by trying types in an order set by the media
 * type.
 */
#include "platform/photos/PhotoAsset.hpp"

#include <algorithm>

namespace kestrune {

std::optional<AssetResource> currentResource(const PhotoAsset& asset, const std::vector<AssetResource>& resources) {
    std::vector<AssetResourceType> order;
    // The edited rendering comes first, so it wins wherever it sits in `resources`. Other media
    // types leave the list empty and end in nullopt.
    if (asset.mediaType == PhotoMediaType::image) order = {AssetResourceType::fullSizePhoto, AssetResourceType::photo};
    if (asset.mediaType == PhotoMediaType::video) order = {AssetResourceType::fullSizeVideo, AssetResourceType::video};
    for (const AssetResourceType type : order) {
        const auto found = std::find_if(resources.begin(), resources.end(),
                                        [type](const AssetResource& resource) { return resource.type == type; });
        if (found != resources.end()) return *found;
    }
    return std::nullopt;
}

}  // namespace kestrune
