#pragma once

#include "support/HookedPhotoLibrary.hpp"
#include "support/TestGate.hpp"

#include <atomic>
#include <map>
#include <mutex>
#include <string>

namespace kestrune::testing {

// The folder library, with a gate its whole-resource reads pass while `gated` is set, and a count
// of those reads per asset.
class GatedPhotoLibrary final : public HookedPhotoLibrary {
public:
    explicit GatedPhotoLibrary(FolderPhotoLibrary& inner) : HookedPhotoLibrary(inner) {
        beforeRead = [this](const AssetResource& resource) {
            {
                std::lock_guard lock(mutex_);
                ++reads_[resource.assetLocalIdentifier];
            }
            if (gated) gate.pass();
        };
    }

    int reads(const std::string& localIdentifier) const {
        std::lock_guard lock(mutex_);
        const auto found = reads_.find(localIdentifier);
        return found == reads_.end() ? 0 : found->second;
    }

    std::atomic<bool> gated = false;
    TestGate gate;

private:
    mutable std::mutex mutex_;
    std::map<std::string, int> reads_;
};

}  // namespace kestrune::testing
