/*
 * Reduces a download-link request to a digest of its JSON text, and drops repeated ids from a
 * list. The two are separate steps: the digest covers the ids exactly as given, so their order and
 * any repeats change it.
 */
#include "share-client/ZorvaneDownloadLinkFingerprint.hpp"

#include "platform/crypto/Sha256.hpp"

#include <nlohmann/json.hpp>

#include <set>

namespace kestrune {

std::string downloadLinkFingerprint(const std::vector<std::string>& itemIDs, const std::string& label,
                                    std::int64_t expiresIn) {
    // nlohmann::json keeps object keys sorted, and dump() without indent is compact.
    const nlohmann::json request = {
        {"expires_in", expiresIn}, {"item_ids", itemIDs}, {"kind", "library"}, {"label", label}, {"space_id", ""}};
    const std::string text = request.dump();
    return hexLower(Sha256::of(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
}

std::vector<std::string> uniqueInOrder(const std::vector<std::string>& ids) {
    std::vector<std::string> kept;
    std::set<std::string> seen;
    for (const auto& id : ids) {
        // insert reports false for an id already in the set, so b, a, b gives b, a.
        if (seen.insert(id).second) kept.push_back(id);
    }
    return kept;
}

}  // namespace kestrune
