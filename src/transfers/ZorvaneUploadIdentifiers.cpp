/*
 * Makes the random and hashed identifiers of uploads and answers small questions about server
 * replies and ids.
 */
#include "transfers/ZorvaneUploadIdentifiers.hpp"

#include "platform/crypto/SecureRandom.hpp"
#include "platform/crypto/Sha256.hpp"

namespace kestrune {

std::string randomHex(std::size_t byteCount) {
    const std::vector<std::uint8_t> bytes = secureRandomBytes(byteCount);
    return hexLower(bytes);
}

std::string uploadIdentityKey(const std::vector<std::string>& parts) {
    Sha256 hash;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // The explicit length matters: read as a C string, this literal would be empty. An empty
        // list hashes no bytes at all.
        if (i > 0) hash.update("\0", 1);
        hash.update(parts[i].data(), parts[i].size());
    }
    const Sha256Digest digest = hash.finish();
    return hexLower(digest);
}

bool isUploadGoneFailure(std::optional<int> status, const std::optional<std::string>& code) {
    // An absent status equals no number, so the code alone then decides.
    if (status == 404) return true;
    return code == "upload_not_open" || code == "upload_not_found";
}

bool isPathSegmentID(std::string_view id) { return !id.empty() && id != "." && id != ".."; }

}  // namespace kestrune
