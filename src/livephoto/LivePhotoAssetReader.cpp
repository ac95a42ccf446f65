/*
 * Turns one photo library asset into what archiving needs: a description through livePhotoAsset,
 * or the photo and video bytes on disk plus their metadata through stageResources. Both go through
 * livePhotoResources, which settles which two resources make up the pair. stageResources then
 * calls write once per resource, photo first, and folds the two downloads into one progress range.
 * No state is kept between calls; library, executor and staging folder come from the caller.
 */
#include "livephoto/LivePhotoAssetReader.hpp"

#include "archive/KestruneError.hpp"
#include "platform/concurrency/CancellationError.hpp"
#include "platform/concurrency/TaskContext.hpp"

namespace kestrune {

namespace {

std::optional<VessaLocation> locationOf(const PhotoAsset& asset) {
    if (!asset.location) return std::nullopt;
    return VessaLocation{asset.location->latitude, asset.location->longitude};
}

}  // namespace

std::pair<AssetResource, AssetResource> LivePhotoAssetReader::livePhotoResources(const PhotoLibrary& library,
                                                                                 const PhotoAsset& asset) {
    std::vector<AssetResource> photos;
    std::vector<AssetResource> videos;
    for (auto& resource : library.resources(asset)) {
        if (resource.type == AssetResourceType::photo) photos.push_back(resource);
        if (resource.type == AssetResourceType::pairedVideo) videos.push_back(resource);
    }
    // Counting the two kinds separately rejects duplicates as well as gaps: two photos and one
    // video fail just like one photo and no video. Other resource types were passed over above, so
    // an extra fullSizePhoto beside the pair does no harm.
    if (photos.size() != 1 || videos.size() != 1) throw KestruneError::unsupportedAssetResourceGraph();
    return {photos.front(), videos.front()};
}

LivePhotoResourceDescription LivePhotoAssetReader::resourceDescription(const AssetResource& resource,
                                                                       VessaResourceRole role) {
    // The role is part of the id, so the two halves stay distinct even when the library gives both
    // the same filename.
    return LivePhotoResourceDescription{toRawValue(role) + "-" + resource.originalFilename, role,
                                        resource.originalFilename, resource.uniformTypeIdentifier};
}

LivePhotoAsset LivePhotoAssetReader::livePhotoAsset(const PhotoLibrary& library, const PhotoAsset& asset) {
    if (!asset.isLivePhoto()) throw KestruneError::unsupportedAssetResourceGraph();
    const auto [photo, video] = livePhotoResources(library, asset);
    LivePhotoAsset described;
    described.id = asset.localIdentifier;
    described.creationDate = asset.creationDate;
    described.location = locationOf(asset);
    described.resources = {resourceDescription(photo, VessaResourceRole::photo),
                           resourceDescription(video, VessaResourceRole::pairedVideo)};
    return described;
}

void LivePhotoAssetReader::write(const PhotoLibrary& library, const AssetResource& resource,
                                 const std::filesystem::path& destination, MainExecutor& main,
                                 const FractionProgress& progress) {
    // Stands outside the try, so a cancellation noticed here leaves as it was thrown; only one
    // raised by the library call below is turned into operationCancelled.
    checkCancellation();
    try {
        // The task's cancellation is not handed to the library: a started write runs to its end.
        library.writeResourceData(resource, destination, [&main, progress](double fraction) {
            postProgress(main, progress, fraction);
        });
    } catch (const CancellationError&) {
        throw KestruneError::operationCancelled();
    } catch (const PhotoLibraryError& error) {
        throw KestruneError::resourceDownloadFailed(error.description());
    } catch (const std::exception& error) {
        throw KestruneError::resourceDownloadFailed(error.what());
    }
}

VessaArchiveInput LivePhotoAssetReader::stageResources(const PhotoLibrary& library, const PhotoAsset& asset,
                                                       const StagingDirectory& staging, const std::string& filePrefix,
                                                       MainExecutor& main, const FractionProgress& progress) {
    const auto [photo, video] = livePhotoResources(library, asset);
    const auto photoURL = staging.url() / (filePrefix + "photo.payload");
    const auto videoURL = staging.url() / (filePrefix + "paired-video.payload");

    // write already brings its callback to the main thread, so this wrapper calls progress
    // directly. The wrapper itself is never empty, hence the test for an empty progress inside it.
    // A photo fraction of 0.5 arrives as 0.25, a video fraction of 0.5 as 0.75.
    write(library, photo, photoURL, main, [progress](double f) {
        if (progress) progress(f * 0.5);
    });
    checkCancellation();
    write(library, video, videoURL, main, [progress](double f) {
        if (progress) progress(0.5 + f * 0.5);
    });

    // The input refers to the staged files by path and holds none of their bytes, so the staging
    // folder must last until the archive has been written.
    VessaArchiveInput input;
    input.asset = VessaAssetMetadata{asset.creationDate, locationOf(asset)};
    input.photo = VessaResourceSource{VessaResourceRole::photo, "photo", photo.originalFilename,
                                      photo.uniformTypeIdentifier, photoURL};
    input.pairedVideo = VessaResourceSource{VessaResourceRole::pairedVideo, "pairedVideo", video.originalFilename,
                                            video.uniformTypeIdentifier, videoURL};
    return input;
}

}  // namespace kestrune
