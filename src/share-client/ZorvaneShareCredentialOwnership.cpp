/*
 * Compares the vault's present value with the client's baseline and the value about to be written;
 * no baseline refuses everything.
 */
#include "share-client/ZorvaneShareCredentialOwnership.hpp"

namespace kestrune {

bool ZorvaneShareCredentialOwnership::matches(const std::optional<std::string>& stored,
                                              const std::string& candidate) const {
    if (!hasBaseline) return false;
    if (!stored) return !expected.has_value();
    // A vault already holding the candidate passes even when another value was expected.
    return (expected && *stored == *expected) || *stored == candidate;
}

}  // namespace kestrune
