#pragma once

#include "platform/photos/FolderPhotoLibrary.hpp"
#include "support/TestGate.hpp"

#include <atomic>
#include <map>
#include <mutex>
#include <string>

namespace kestrune::testing {

// The folder library, with a gate its whole-resource reads pass while `gated` is set, and a count
// of those reads per asset.
class GatedPhotoLibrary final : public PhotoLibrary {
public:
    explicit GatedPhotoLibrary(FolderPhotoLibrary& inner) : inner_(inner) {}
    PhotoAuthorizationStatus authorizationStatus() const override { return inner_.authorizationStatus(); }
    PhotoAuthorizationStatus requestAuthorization() override { return inner_.requestAuthorization(); }
    std::vector<PhotoAsset> fetchAssets(const std::vector<std::string>& ids) const override {
        return inner_.fetchAssets(ids);
    }
    std::vector<PhotoAsset> fetchAllAssets() const override { return inner_.fetchAllAssets(); }
    std::vector<AssetResource> resources(const PhotoAsset& asset) const override { return inner_.resources(asset); }
    void writeResourceData(const AssetResource& resource, const std::filesystem::path& destination,
                           const std::function<void(double)>& progress, std::stop_token stop) const override {
        inner_.writeResourceData(resource, destination, progress, stop);
    }
    std::vector<std::uint8_t> readResourceData(const AssetResource& resource, std::uint64_t maxBytes) const override {
        {
            std::lock_guard lock(mutex_);
            ++reads_[resource.assetLocalIdentifier];
        }
        if (gated) gate.pass();
        return inner_.readResourceData(resource, maxBytes);
    }
    bool supportsResourceTypes(const std::vector<AssetResourceType>& types) const override {
        return inner_.supportsResourceTypes(types);
    }
    std::string createAsset(const AssetCreationRequest& request, std::stop_token stop) override {
        return inner_.createAsset(request, stop);
    }

    int reads(const std::string& localIdentifier) const {
        std::lock_guard lock(mutex_);
        const auto found = reads_.find(localIdentifier);
        return found == reads_.end() ? 0 : found->second;
    }

    std::atomic<bool> gated = false;
    mutable TestGate gate;

private:
    FolderPhotoLibrary& inner_;
    mutable std::mutex mutex_;
    mutable std::map<std::string, int> reads_;
};

}  // namespace kestrune::testing
