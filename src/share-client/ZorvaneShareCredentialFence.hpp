#pragma once

#include "platform/crypto/Sha256.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// Ties data that outlives a request to the session credential it was obtained under,
// keeping only the credential's SHA-256, never the credential itself.
class ZorvaneShareCredentialFence {
public:
    explicit ZorvaneShareCredentialFence(std::string_view credential);

    // False for an absent candidate; otherwise whether its digest equals the fence's.
    bool matches(const std::optional<std::string>& candidate) const;

    const Sha256Digest& digest() const { return digest_; }

private:
    Sha256Digest digest_;
};

}  // namespace kestrune
