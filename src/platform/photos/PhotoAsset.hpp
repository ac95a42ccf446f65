#pragma once

#include "platform/time/Date.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// Media types and resource kinds carry the numeric values the photo platform uses, because
// callers and stored records speak in them.
enum class PhotoMediaType : int { unknown = 0, image = 1, video = 2, audio = 3 };

// Bits of PhotoAsset::mediaSubtypes.
namespace PhotoMediaSubtype {
inline constexpr std::uint32_t panorama = 1u << 0;
inline constexpr std::uint32_t hdr = 1u << 1;
inline constexpr std::uint32_t screenshot = 1u << 2;
inline constexpr std::uint32_t livePhoto = 1u << 3;
inline constexpr std::uint32_t depthEffect = 1u << 4;
}  // namespace PhotoMediaSubtype

enum class AssetResourceType : int {
    photo = 1,
    video = 2,
    audio = 3,
    alternatePhoto = 4,
    fullSizePhoto = 5,
    fullSizeVideo = 6,
    adjustmentData = 7,
    adjustmentBasePhoto = 8,
    pairedVideo = 9,
    fullSizePairedVideo = 10,
    adjustmentBasePairedVideo = 11,
    adjustmentBaseVideo = 12,
    photoProxy = 19,
};

// A known resource type for a stored number; nullopt for numbers the library does not know.
std::optional<AssetResourceType> assetResourceTypeFromValue(int value);

struct PhotoLocation {
    double latitude = 0;
    double longitude = 0;
    bool operator==(const PhotoLocation&) const = default;
};

// An asset of the photo library as a fetch returns it.
struct PhotoAsset {
    // "<UUID>/L0/001"
    std::string localIdentifier;
    PhotoMediaType mediaType = PhotoMediaType::unknown;
    std::uint32_t mediaSubtypes = 0;
    std::optional<Date> creationDate;
    std::optional<PhotoLocation> location;

    bool isLivePhoto() const {
        return mediaType == PhotoMediaType::image && (mediaSubtypes & PhotoMediaSubtype::livePhoto) != 0;
    }
};

// One stored file of an asset.
struct AssetResource {
    std::string assetLocalIdentifier;
    AssetResourceType type = AssetResourceType::photo;
    std::string originalFilename;
    std::string uniformTypeIdentifier;
    std::uint64_t byteCount = 0;
    // Where the library keeps the bytes; only the library reads it.
    std::filesystem::path storedFile;
};

// What the library shows of `asset`, from its resources: the rendering of the latest edit when
// there is one, else the original photo or video. A Live Photo is its photo here. None for an
// asset that is neither an image nor a video, or lacks its main resource.
std::optional<AssetResource> currentResource(const PhotoAsset& asset, const std::vector<AssetResource>& resources);

}  // namespace kestrune
