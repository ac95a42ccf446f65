#pragma once

#include "archive/VessaResourceRole.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace kestrune {

struct VessaVerifiedResource {
    VessaResourceRole role = VessaResourceRole::photo;
    std::uint64_t length = 0;
    // Recomputed from the archive's bytes.
    std::string sha256;
    bool operator==(const VessaVerifiedResource&) const = default;
};

struct VessaVerificationReport {
    static constexpr const char* kVerified = "VERIFIED";

    // "VERIFIED" is the only status produced; callers test for it.
    std::string status;
    // In manifest order.
    std::vector<VessaVerifiedResource> resources;
    bool operator==(const VessaVerificationReport&) const = default;
};

}  // namespace kestrune
