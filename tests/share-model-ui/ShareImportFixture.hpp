#pragma once

#include "ShareModelFixture.hpp"

#include "platform/crypto/Sha256.hpp"
#include "platform/crypto/Uuid.hpp"
#include "platform/photos/FolderPhotoLibrary.hpp"
#include "support/HookedPhotoLibrary.hpp"
#include "support/LivePhotoFixtures.hpp"
#include "support/ZorvaneUploadRoutes.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::testing {

// A signed-in model with a real folder photo library and the server's real upload state: the
// account owns the space "vault" with the personal album "album-trip".
class ShareImportFixture : public ShareModelFixture {
protected:
    static constexpr const char* kContentID = "5E1B2C3D-0000-4000-8000-00000000A001";

    ShareImportFixture() {
        libraries.addSpace("acct-1", "vault", "Personal", "owner", "photos");
        library().addPersonalAlbum("album-trip", "Trip");
    }

    ZorvaneLibraryServerState& library() { return libraries.library("acct-1"); }
    ZorvaneLibraryUploadTarget albumTarget() const { return {"p:album-trip", "Trip", "vault", "album-trip"}; }

    std::unique_ptr<IOSShareViewModel> signedInModel() {
        sessionValue = saveSession("acct-1");
        auto model = makeModel();
        model->setPhotoLibrary(photos);
        restoreAndWait(*model, 1);
        return model;
    }

    std::filesystem::path camera(const std::string& name) {
        const auto folder = roots.root() / "camera" / Uuid::random().toString();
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
        const auto folder = IOSShareViewModel::photoImportsFolder();
        if (!std::filesystem::exists(folder)) return {};
        return listTree(folder);
    }

    // Completion calls of one import, in order.
    struct Run {
        std::vector<bool> completions;
        std::function<void(bool)> completion() {
            return [this](bool imported) { completions.push_back(imported); };
        }
    };

    std::string sessionValue;
    FolderPhotoLibrary photoFolder{roots.root() / "photos"};
    HookedPhotoLibrary photos{photoFolder};
    ZorvaneUploadRoutes uploads{server, libraries.library("acct-1")};
    std::map<std::string, std::vector<std::filesystem::path>> sources;
};

}  // namespace kestrune::testing
