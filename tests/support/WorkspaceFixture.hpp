#pragma once

#include "archive/VessaReader.hpp"
#include "livephoto/RoundTripCoordinator.hpp"
#include "platform/concurrency/MainExecutor.hpp"
#include "platform/crypto/Uuid.hpp"
#include "platform/photos/FolderPhotoLibrary.hpp"
#include "support/ArchiveFixtures.hpp"
#include "support/HookedPhotoLibrary.hpp"
#include "support/LivePhotoFixtures.hpp"
#include "support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace kestrune::testing {

// The archive tab's ground: redirected roots, a folder library behind hooks, an output folder,
// and the photos, movies, Live Photos and archives its tests work on.
class WorkspaceFixture : public ::testing::Test {
protected:
    WorkspaceFixture() : folderLibrary(roots.root() / "library"), library(folderLibrary) {
        std::filesystem::create_directories(outputFolder);
    }

    // A photo and a movie carrying the given content identifiers, as <folder>/<base>.HEIC/.MOV.
    std::pair<std::filesystem::path, std::filesystem::path> writePair(const std::filesystem::path& folder,
                                                                      const std::string& base,
                                                                      const std::string& photoID,
                                                                      const std::string& movieID,
                                                                      std::size_t movieBytes = 64 * 1024) {
        return writeLivePhotoPair(folder, base, photoID, movieID, movieBytes);
    }
    std::pair<std::filesystem::path, std::filesystem::path> writePair(const std::filesystem::path& folder,
                                                                      const std::string& base) {
        return writeLivePhotoPair(folder, base);
    }

    // A Live Photo in the library whose photo is named `photoName`.
    std::string addLivePhoto(const std::string& photoName = "IMG_0001.HEIC") {
        const std::filesystem::path folder = roots.root() / "camera" / Uuid::random().toString();
        const auto [photo, movie] = writePair(folder, "source");
        AssetCreationRequest request;
        request.creationDate = Date{1622541600};
        request.resources = {
            {AssetResourceType::photo, photo, photoName, "public.heic"},
            {AssetResourceType::pairedVideo, movie, "IMG_0001.MOV", "com.apple.quicktime-movie"}};
        return folderLibrary.createAsset(request);
    }

    // A verified archive of a fresh pair at `destination`.
    std::filesystem::path makeArchive(const std::filesystem::path& destination, const std::string& base = "IMG_0100") {
        return writeVerifiedArchive(roots.root() / "archive-sources", destination, base);
    }
    static std::vector<std::string> names(const std::filesystem::path& folder) { return entryNames(folder); }
    static void expectVerifies(const std::filesystem::path& archive) { expectArchiveVerifies(archive); }

    RedirectedRoots roots;
    FolderPhotoLibrary folderLibrary;
    HookedPhotoLibrary library;
    const std::filesystem::path outputFolder = roots.root() / "Out";
};

}  // namespace kestrune::testing
