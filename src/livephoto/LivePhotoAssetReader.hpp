#pragma once

#include "archive/LivePhotoAsset.hpp"
#include "archive/StagingDirectory.hpp"
#include "archive/VessaArchiveInput.hpp"
#include "livephoto/MainThreadProgress.hpp"
#include "platform/concurrency/MainExecutor.hpp"
#include "platform/photos/PhotoLibrary.hpp"

#include <filesystem>
#include <string>
#include <utility>

namespace kestrune {

// Reads a Live Photo out of the photo library without changing a byte: its description, and
// its original photo and paired-video bytes staged for archiving. Edited renditions, adjustment
// data and alternates are never read.
struct LivePhotoAssetReader {
    // A Live Photo's description; KestruneError unsupportedAssetResourceGraph for an asset that
    // is not an image marked as Live Photo or whose resources are not one photo + one paired video.
    static LivePhotoAsset livePhotoAsset(const PhotoLibrary& library, const PhotoAsset& asset);

    // Exactly one original photo and one original paired video, or unsupportedAssetResourceGraph.
    static std::pair<AssetResource, AssetResource> livePhotoResources(const PhotoLibrary& library,
                                                                      const PhotoAsset& asset);

    static LivePhotoResourceDescription resourceDescription(const AssetResource& resource, VessaResourceRole role);

    // Writes the photo to <staging>/<prefix>photo.payload and the video to
    // <staging>/<prefix>paired-video.payload, one after the other, reporting 0–0.5 and 0.5–1 on
    // the main thread. Cancellation is looked at before each write and between them; a write
    // that has started runs to its end. Already written files stay for the staging's owner.
    static VessaArchiveInput stageResources(const PhotoLibrary& library, const PhotoAsset& asset,
                                            const StagingDirectory& staging, const std::string& filePrefix,
                                            MainExecutor& main, const FractionProgress& progress);

    // Writes one resource's bytes to `destination`; the library's fractions reach `progress` on
    // the main thread. Failures become KestruneError resourceDownloadFailed (or operationCancelled
    // when the library reports a cancellation).
    static void write(const PhotoLibrary& library, const AssetResource& resource,
                      const std::filesystem::path& destination, MainExecutor& main, const FractionProgress& progress);
};

}  // namespace kestrune
