#pragma once

#include <cstdint>
#include <string>

namespace kestrune {

// What a preview load was started under: the account, the sharing view model's account
// generation and the process-wide preview cache revision. A load whose session is no longer
// current is dropped.
struct ZorvaneSharePreviewSession {
    std::string accountID;
    std::uint64_t sessionRevision = 0;
    std::uint64_t cacheRevision = 0;

    bool operator==(const ZorvaneSharePreviewSession&) const = default;
};

}  // namespace kestrune
