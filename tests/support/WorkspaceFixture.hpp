#pragma once

#include "archive/VessaReader.hpp"
#include "livephoto/RoundTripCoordinator.hpp"
#include "platform/concurrency/MainExecutor.hpp"
#include "platform/crypto/Uuid.hpp"
#include "platform/photos/FolderPhotoLibrary.hpp"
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

    // A photo and a movie carrying one content identifier, written as <folder>/<base>.HEIC/.MOV.
    std::pair<std::filesystem::path, std::filesystem::path> writePair(const std::filesystem::path& folder,
                                                                      const std::string& base,
                                                                      const std::string& photoID,
                                                                      const std::string& movieID,
                                                                      std::size_t movieBytes = 64 * 1024) {
        std::filesystem::create_directories(folder);
        const std::filesystem::path photo = folder / (base + ".HEIC");
        const std::filesystem::path movie = folder / (base + ".MOV");
        writeFile(photo, heicStill(livePhotoStill(photoID, "2021:06:01 10:00:00")));
        writeFile(movie, livePhotoMovie(movieID, std::nullopt, movieBytes));
        return {photo, movie};
    }
    std::pair<std::filesystem::path, std::filesystem::path> writePair(const std::filesystem::path& folder,
                                                                      const std::string& base) {
        const std::string id = Uuid::random().toString();
        return writePair(folder, base, id, id);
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
        const auto [photo, movie] = writePair(roots.root() / "archive-sources" / Uuid::random().toString(), base);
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
    static std::vector<std::string> names(const std::filesystem::path& folder) {
        std::vector<std::string> result;
        std::error_code error;
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            result.push_back(it->path().filename().string());
        }
        std::sort(result.begin(), result.end());
        return result;
    }

    // Every archive opens and every resource matches its digest, read on its own.
    static void expectVerifies(const std::filesystem::path& archive) {
        SCOPED_TRACE(archive.string());
        try {
            VessaReader reader(archive);
            EXPECT_EQ(reader.verify().size(), 2u);
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
        }
    }

    RedirectedRoots roots;
    FolderPhotoLibrary folderLibrary;
    HookedPhotoLibrary library;
    const std::filesystem::path outputFolder = roots.root() / "Out";
};

}  // namespace kestrune::testing
