#pragma once

#include "platform/crypto/Sha256.hpp"
#include "platform/crypto/Uuid.hpp"
#include "platform/photos/FolderPhotoLibrary.hpp"
#include "share-client/ZorvaneLibraryUploadTarget.hpp"
#include "share-model/SharePhotosImport.hpp"
#include "support/HookedPhotoLibrary.hpp"
#include "support/LivePhotoFixtures.hpp"
#include "support/TemporaryDirectory.hpp"
#include "support/TestGate.hpp"
#include "support/ZorvaneAccountLibraries.hpp"
#include "support/ZorvaneTestServer.hpp"
#include "support/ZorvaneUploadRoutes.hpp"

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::testing {

// What an import from Photos reads and where it goes: a real folder library seen through hooks,
// the files its assets were made of, and acct-1's space "vault" with the personal album
// "album-trip" on the server, whose upload state is real.
class PhotoImportSources {
public:
    static constexpr const char* kContentID = "5E1B2C3D-0000-4000-8000-00000000A001";

    PhotoImportSources(ZorvaneTestServer& server, ZorvaneAccountLibraries& libraries,
                       const std::filesystem::path& root)
        : photoFolder(root / "photos"),
          photos(photoFolder),
          uploads(server, libraries.library("acct-1")),
          server_(server),
          libraries_(libraries),
          root_(root) {
        libraries.addSpace("acct-1", "vault", "Personal", "owner", "photos");
        library().addPersonalAlbum("album-trip", "Trip");
    }

    ZorvaneLibraryServerState& library() { return libraries_.library("acct-1"); }
    static ZorvaneLibraryUploadTarget albumTarget() { return {"p:album-trip", "Trip", "vault", "album-trip"}; }

    std::filesystem::path camera(const std::string& name) {
        const auto folder = root_ / "camera" / Uuid::random().toString();
        std::filesystem::create_directories(folder);
        return folder / name;
    }
    std::string addLivePhoto(const std::string& name) {
        const auto photo = camera(name + ".HEIC");
        const auto video = photo.parent_path() / (name + ".MOV");
        writeFile(photo, heicStill(livePhotoStill(std::string(kContentID), "2021:06:01 10:00:00")));
        writeFile(video, livePhotoMovie(std::string(kContentID), std::nullopt, 96 << 10));
        sources[name] = {photo, video};
        AssetCreationRequest request;
        request.creationDate = Date{1622541600};
        request.resources = {{AssetResourceType::photo, photo, name + ".HEIC", "public.heic"},
                             {AssetResourceType::pairedVideo, video, name + ".MOV", "com.apple.quicktime-movie"}};
        return photoFolder.createAsset(request);
    }
    std::string addStill(const std::string& fileName) {
        const auto photo = camera(fileName);
        writeFile(photo, heicStill(livePhotoStill(std::nullopt, "2021:06:02 11:00:00")));
        sources[fileName] = {photo};
        AssetCreationRequest request;
        request.resources = {{AssetResourceType::photo, photo, fileName, "public.heic"}};
        return photoFolder.createAsset(request);
    }
    std::string addVideo(const std::string& fileName, std::size_t mediaBytes = 160 << 10) {
        const auto video = camera(fileName);
        writeFile(video, livePhotoMovie(std::nullopt, std::nullopt, mediaBytes));
        sources[fileName] = {video};
        AssetCreationRequest request;
        request.resources = {{AssetResourceType::video, video, fileName, "com.apple.quicktime-movie"}};
        return photoFolder.createAsset(request);
    }
    // An identifier of the library's own form that names no asset.
    static std::string unknownIdentifier(int n) {
        char text[64];
        std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d/L0/001", n);
        return text;
    }
    static std::string sha256Of(const std::filesystem::path& file) { return hexLower(Sha256::of(readFile(file))); }

    // What the run folders' parent holds: nothing once every run has ended.
    static std::vector<std::string> importLeftovers() {
        const auto folder = SharePhotosImport::importsFolder();
        if (!std::filesystem::exists(folder)) return {};
        return listTree(folder);
    }

    // Two stills and two videos; the server ends `session` once it has created the third upload.
    std::vector<std::string> fourItemsWhoseThirdUploadEndsTheSession(const std::string& session) {
        auto created = std::make_shared<int>(0);
        ZorvaneUploadRoutes::Hooks hooks;
        hooks.created = [&server = server_, session, created](const std::string&, const std::string&) {
            if (++*created == 3) server.expireSession(session);
        };
        uploads.setHooks(hooks);
        return {addStill("A.HEIC"), addStill("B.HEIC"), addVideo("C.MOV"), addVideo("D.MOV")};
    }
    // A still, a video and a still; the video's export waits at `gate` until the test releases it.
    std::vector<std::string> threeItemsWhoseSecondExportWaits() {
        gate = std::make_shared<TestGate>();
        auto writes = std::make_shared<int>(0);
        photos.beforeWrite = [gate = gate, writes](const AssetResource&) {
            if (++*writes == 2) gate->pass();
        };
        return {addStill("A.HEIC"), addVideo("B.MOV"), addStill("C.HEIC")};
    }

    FolderPhotoLibrary photoFolder;
    HookedPhotoLibrary photos;
    ZorvaneUploadRoutes uploads;
    std::map<std::string, std::vector<std::filesystem::path>> sources;
    std::shared_ptr<TestGate> gate;

private:
    ZorvaneTestServer& server_;
    ZorvaneAccountLibraries& libraries_;
    std::filesystem::path root_;
};

}  // namespace kestrune::testing
