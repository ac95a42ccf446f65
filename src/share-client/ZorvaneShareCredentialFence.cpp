/*
 * Keeps a credential as its SHA-256 digest and compares later candidates digest to digest, so
 * CRYPTO_memcmp always gets equal lengths and its timing does not reveal where they differ.
 */
#include "share-client/ZorvaneShareCredentialFence.hpp"

#include <openssl/crypto.h>

namespace kestrune {

namespace {

Sha256Digest digestOf(std::string_view text) {
    Sha256 hash;
    hash.update(text.data(), text.size());
    return hash.finish();
}

}  // namespace

ZorvaneShareCredentialFence::ZorvaneShareCredentialFence(std::string_view credential)
    : digest_(digestOf(credential)) {}

bool ZorvaneShareCredentialFence::matches(const std::optional<std::string>& candidate) const {
    // An absent candidate never matches, not even a fence built from empty text.
    if (!candidate) return false;
    const Sha256Digest other = digestOf(*candidate);
    return CRYPTO_memcmp(other.data(), digest_.data(), digest_.size()) == 0;
}

}  // namespace kestrune
