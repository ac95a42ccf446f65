#pragma once

#include "platform/photos/FolderPhotoLibrary.hpp"

#include <filesystem>
#include <functional>

namespace kestrune::testing {

// The folder library as it is, with places to hold a call back: each hook runs on the calling
// thread before the call it names, so a test can hold a real service at a step with a TestGate.
class HookedPhotoLibrary : public PhotoLibrary {
public:
    explicit HookedPhotoLibrary(FolderPhotoLibrary& inner) : inner_(inner) {}

    PhotoAuthorizationStatus authorizationStatus() const override { return inner_.authorizationStatus(); }
    PhotoAuthorizationStatus requestAuthorization() override {
        if (beforeAuthorization) beforeAuthorization();
        return inner_.requestAuthorization();
    }
    std::vector<PhotoAsset> fetchAssets(const std::vector<std::string>& ids) const override {
        return inner_.fetchAssets(ids);
    }
    std::vector<PhotoAsset> fetchAllAssets() const override { return inner_.fetchAllAssets(); }
    std::vector<AssetResource> resources(const PhotoAsset& asset) const override { return inner_.resources(asset); }
    void writeResourceData(const AssetResource& resource, const std::filesystem::path& destination,
                           const std::function<void(double)>& progress, std::stop_token stop) const override {
        if (beforeWrite) beforeWrite(resource);
        inner_.writeResourceData(resource, destination, progress, stop);
    }
    std::vector<std::uint8_t> readResourceData(const AssetResource& resource, std::uint64_t maxBytes) const override {
        if (beforeRead) beforeRead(resource);
        return inner_.readResourceData(resource, maxBytes);
    }
    bool supportsResourceTypes(const std::vector<AssetResourceType>& types) const override {
        return inner_.supportsResourceTypes(types);
    }
    std::string createAsset(const AssetCreationRequest& request, std::stop_token stop) override {
        if (beforeCreate) beforeCreate(request);
        return inner_.createAsset(request, stop);
    }

    std::function<void()> beforeAuthorization;
    std::function<void(const AssetResource&)> beforeWrite;
    std::function<void(const AssetResource&)> beforeRead;
    std::function<void(const AssetCreationRequest&)> beforeCreate;

private:
    FolderPhotoLibrary& inner_;
};

}  // namespace kestrune::testing
