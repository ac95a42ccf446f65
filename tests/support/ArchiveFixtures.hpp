#pragma once

#include "archive/DigestFileHelpers.hpp"
#include "archive/VessaReader.hpp"
#include "livephoto/RoundTripCoordinator.hpp"
#include "platform/concurrency/MainExecutor.hpp"
#include "platform/crypto/Uuid.hpp"
#include "platform/photos/FolderPhotoLibrary.hpp"
#include "platform/photos/PhotoLibrary.hpp"
#include "support/LivePhotoFixtures.hpp"
#include "support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace kestrune::testing {

// A photo and a movie carrying the given content identifiers, written as <folder>/<base>.HEIC
// and <folder>/<base>.MOV.
inline std::pair<std::filesystem::path, std::filesystem::path> writeLivePhotoPair(
    const std::filesystem::path& folder, const std::string& base, const std::string& photoID,
    const std::string& movieID, std::size_t movieBytes = 64 * 1024) {
    std::filesystem::create_directories(folder);
    const auto photo = folder / (base + ".HEIC");
    const auto movie = folder / (base + ".MOV");
    writeFile(photo, heicStill(livePhotoStill(photoID, "2021:06:01 10:00:00")));
    writeFile(movie, livePhotoMovie(movieID, std::nullopt, movieBytes));
    return {photo, movie};
}

// The same with one fresh identifier for both: a pair that matches.
inline std::pair<std::filesystem::path, std::filesystem::path> writeLivePhotoPair(const std::filesystem::path& folder,
                                                                                  const std::string& base) {
    const std::string id = Uuid::random().toString();
    return writeLivePhotoPair(folder, base, id, id);
}

// A fresh pair IMG_0042 written below `folder` and added to `library` as a still and a clip, each
// an asset of its own, as a pair picked in Photos arrives: the still's and the clip's identifiers.
inline std::pair<std::string, std::string> addStillAndClip(FolderPhotoLibrary& library,
                                                           const std::filesystem::path& folder) {
    const auto [photo, movie] = writeLivePhotoPair(folder, "IMG_0042");
    AssetCreationRequest still;
    still.resources = {{AssetResourceType::photo, photo, "IMG_0042.HEIC", "public.heic"}};
    AssetCreationRequest clip;
    clip.resources = {{AssetResourceType::video, movie, "IMG_0042.MOV", "com.apple.quicktime-movie"}};
    const std::string stillID = library.createAsset(still);
    const std::string clipID = library.createAsset(clip);
    return {stillID, clipID};
}

// A verified archive at `destination` of a fresh pair named `base`, written into a folder of its
// own below `sources`.
inline std::filesystem::path writeVerifiedArchive(const std::filesystem::path& sources,
                                                  const std::filesystem::path& destination,
                                                  const std::string& base = "IMG_0100") {
    const auto [photo, movie] = writeLivePhotoPair(sources / Uuid::random().toString(), base);
    VessaArchiveInput input;
    input.photo = {VessaResourceRole::photo, "photo", photo.filename().string(), "public.heic", photo};
    input.pairedVideo = {VessaResourceRole::pairedVideo, "pairedVideo", movie.filename().string(),
                         "com.apple.quicktime-movie", movie};
    std::filesystem::create_directories(destination.parent_path());
    QueueMainExecutor main;
    RoundTripCoordinator::writeArchive(input, destination, main, nullptr);
    return destination;
}

// Names directly inside `folder`, sorted; none when it does not exist.
inline std::vector<std::string> entryNames(const std::filesystem::path& folder) {
    std::vector<std::string> result;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        result.push_back(it->path().filename().string());
    }
    std::sort(result.begin(), result.end());
    return result;
}

// The archive opens and both resources match their digests, each read on its own.
inline void expectArchiveVerifies(const std::filesystem::path& archive) {
    SCOPED_TRACE(archive.string());
    try {
        VessaReader reader(archive);
        EXPECT_EQ(reader.verify().size(), 2u);
    } catch (const std::exception& error) {
        ADD_FAILURE() << error.what();
    }
}

// The SHA-256 of each resource of each asset of the library, photo and video by asset.
inline std::set<std::pair<std::string, std::string>> libraryDigests(const PhotoLibrary& library) {
    std::set<std::pair<std::string, std::string>> digests;
    for (const auto& asset : library.fetchAllAssets()) {
        std::string photo;
        std::string video;
        for (const auto& resource : library.resources(asset)) {
            const std::string digest = sha256Hex(resource.storedFile, 0, regularFileSize(resource.storedFile), 1 << 20);
            if (resource.type == AssetResourceType::photo) photo = digest;
            if (resource.type == AssetResourceType::pairedVideo) video = digest;
        }
        digests.emplace(photo, video);
    }
    return digests;
}

// The digests an archive's manifest gives its photo and its video, to compare with the above.
inline std::pair<std::string, std::string> archiveDigests(const std::filesystem::path& archive) {
    const VessaReader reader(archive);
    return {reader.manifest().resources.at(0).sha256, reader.manifest().resources.at(1).sha256};
}

}  // namespace kestrune::testing
