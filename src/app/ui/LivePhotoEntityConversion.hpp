#pragma once

#include "app/KestruneLivePhotoEntity.hpp"
#include "archive/LivePhotoAsset.hpp"

namespace kestrune {

// The Live Photo as the intents name it: its library identifier, display name and creation date.
inline KestruneLivePhotoEntity livePhotoEntity(const LivePhotoAsset& asset) {
    return {asset.id, asset.displayName(), asset.creationDate};
}

}  // namespace kestrune
