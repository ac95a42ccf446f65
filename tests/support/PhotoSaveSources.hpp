/*
 * Sets up both ends of a save: a file on the test server to download and a folder library to save
 * into. The add methods put a record into space "own" and hand back the same record parsed as a
 * share item, so the item a test passes on matches what the server lists. makeArchive builds
 * archive bytes that can be given to addFile, with hashes to compare the saved resources against.
 * Afterwards assetCount and downloadsLeft tell what reached the library and what stayed behind on
 * disk.
 */
#pragma once

#include "livephoto/RoundTripCoordinator.hpp"
#include "platform/concurrency/MainExecutor.hpp"
#include "platform/crypto/Sha256.hpp"
#include "platform/photos/FolderPhotoLibrary.hpp"
#include "share-client/ZorvaneShareClient.hpp"
#include "share-client/ZorvaneShareItem.hpp"
#include "support/LivePhotoFixtures.hpp"
#include "support/TemporaryDirectory.hpp"
#include "support/ZorvaneAccountLibraries.hpp"
#include "support/ZorvaneDownloadRoutes.hpp"
#include "support/ZorvaneTestServer.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace kestrune::testing {

// What a save to Photos reads and where it goes: acct-1's space "own" holding files with real
// bytes on the server, the server's original downloads, and a real folder library.
class PhotoSaveSources {
public:
    // Written into both the still and the movie of makeArchive; this shared identifier is what
    // pairs them as one Live Photo.
    static constexpr const char* kContentID = "C3754624-A05F-474D-9F16-E9C47B5F892D";

    // The public members are declared, and so initialised, before the private ones; their
    // initialisers must use the parameters, as server_ and root_ are not set yet.
    PhotoSaveSources(ZorvaneTestServer& server, ZorvaneAccountLibraries& libraries,
                     const std::filesystem::path& root)
        : downloads(server, libraries.library("acct-1")),
          photos(root / "photos"),
          server_(server),
          libraries_(libraries),
          root_(root) {
        libraries.addSpace("acct-1", "own", "Own", "owner");
    }

    // Adds a file to "own" with these bytes; `fields` add to or replace the wire record's.
    ZorvaneShareItem addFile(const std::string& id, const std::string& name, std::string_view bytes,
                             nlohmann::json fields = nlohmann::json::object()) {
        auto& library = libraries_.library("acct-1");
        nlohmann::json record = {{"id", id}, {"kind", "file"}, {"name", name}, {"size", bytes.size()}};
        // Applied last, so a field given by the test wins: three bytes with a "size" of 5 in
        // `fields` are listed as 5 while the stored content stays three bytes long.
        record.update(fields);
        library.addItem("own", record);
        // Content is tied to the `id` argument, not to an "id" that `fields` may have put into the
        // record.
        library.setItemContent(id, server_.contentStore().addBytes(bytes));
        return ZorvaneShareItem::fromJson(record, "item");
    }
    ZorvaneShareItem addFolder(const std::string& id) {
        // A folder has no size and gets no content, and each one is named "Dir", so tests tell
        // folders apart by id.
        const nlohmann::json record = {{"id", id}, {"kind", "folder"}, {"name", "Dir"}};
        libraries_.library("acct-1").addItem("own", record);
        return ZorvaneShareItem::fromJson(record, "item");
    }

    // A Live Photo archived by the real writer from a library of its own: its archive bytes and
    // the SHA-256 of its photo and video.
    struct Archive {
        std::string bytes;
        std::string photoSHA256;
        std::string videoSHA256;
    };
    Archive makeArchive() {
        // Kept apart from `photos`, so that making an archive does not change assetCount().
        FolderPhotoLibrary source(root_ / "source");
        const auto folder = root_ / "camera";
        std::filesystem::create_directories(folder);
        // The bytes stay in memory as well as on disk, so the hashes below describe what was
        // written without reading it back.
        const std::string photo = text(heicStill(livePhotoStill(kContentID, "2019:12:29 19:01:15")));
        const std::string video = text(livePhotoMovie(kContentID, std::nullopt, 64 * 1024));
        writeFile(folder / "IMG_0003.HEIC", photo);
        writeFile(folder / "IMG_0003.MOV", video);
        AssetCreationRequest request;
        request.resources = {{AssetResourceType::photo, folder / "IMG_0003.HEIC", "IMG_0003.HEIC", "public.heic"},
                             {AssetResourceType::pairedVideo, folder / "IMG_0003.MOV", "IMG_0003.MOV",
                              "com.apple.quicktime-movie"}};
        const std::string id = source.createAsset(request);
        // Nothing drains this queue before the archive is read, so the result may not depend on a
        // callback posted to it.
        QueueMainExecutor archiveMain;
        const auto archivePath = root_ / "IMG_0003.vessa";
        RoundTripCoordinator::archiveLivePhoto(source, id, archivePath, archiveMain, {});
        return {readAll(archivePath), sha256Of(photo), sha256Of(video)};
    }

    // Verified originals still in the download folder (part files included).
    static std::vector<std::filesystem::path> downloadsLeft() {
        std::vector<std::filesystem::path> files;
        std::error_code ignored;
        const auto folder = ZorvaneShareClient::downloadDirectory();
        // A missing folder sets the error and gives an empty list instead of throwing; an error on
        // the way ends the walk with what was found so far. Subfolders are listed but not entered.
        for (std::filesystem::directory_iterator it(folder, ignored), end; !ignored && it != end; it.increment(ignored)) {
            files.push_back(it->path());
        }
        return files;
    }
    std::size_t assetCount() const { return photos.fetchAllAssets().size(); }

    // Does not throw for a file that cannot be opened: the result is then empty text.
    static std::string readAll(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    static std::string sha256Of(std::string_view bytes) {
        const auto digest = Sha256::of(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        return hexLower(digest);
    }
    static std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

    ZorvaneDownloadRoutes downloads;
    FolderPhotoLibrary photos;

private:
    // Held by reference: the server and the libraries must outlive this object.
    ZorvaneTestServer& server_;
    ZorvaneAccountLibraries& libraries_;
    std::filesystem::path root_;
};

}  // namespace kestrune::testing
