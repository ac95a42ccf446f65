#pragma once

#include <cstdint>
#include <string>

namespace kestrune {

// What a preview load asks of a window's sharing model. Safe from any thread and never waits on
// the main thread, so loads and prefetch lanes ask it from workers; it may outlive the model, and
// then no session is current.
class ZorvaneSharePreviewSource {
public:
    virtual ~ZorvaneSharePreviewSource() = default;
    // True while the model is connected to `accountID` at `accountGeneration` and the preview
    // caches are still at `cacheRevision`.
    virtual bool isPreviewSessionCurrent(const std::string& accountID, std::uint64_t accountGeneration,
                                         std::uint64_t cacheRevision) const = 0;
};

}  // namespace kestrune
