#pragma once

#include <cstdint>

namespace kestrune {

// The process-wide preview cache revision: every preview load records the value it started
// under, and a clear-all of the preview caches raises it, so loads that straddle the clear are
// recognised as stale. Safe from any thread.
class ZorvaneSharePreviewCacheRevision {
public:
    static std::uint64_t current();
    // Raises the revision by one and returns the new value.
    static std::uint64_t raise();
};

}  // namespace kestrune
