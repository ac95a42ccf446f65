/*
 * Joins account and item fields into one text that can be compared.
 */
#include "viewer/ZorvaneRemoteMetadataIdentity.hpp"

namespace kestrune {

std::string remoteMetadataIdentity(const std::optional<std::string>& authenticatedAccountID,
                                   std::uint64_t accountGeneration, const ZorvaneShareItem& item) {
    // A missing revision or size gives the same text as a real 0.
    return authenticatedAccountID.value_or("") + "|" + std::to_string(accountGeneration) + "|" + item.id + "|" +
           std::to_string(item.previewRevision.value_or(0)) + "|" + std::to_string(item.size.value_or(0));
}

}  // namespace kestrune
