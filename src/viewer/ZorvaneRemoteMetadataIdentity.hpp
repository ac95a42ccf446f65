#pragma once

#include "share-client/ZorvaneShareItem.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace kestrune {

// What a load of the server's metadata is for: account, account generation, item, preview
// revision and size, joined by "|" ("u7|2|a1|3|1000"; "|2|a1|0|0" without account, revision or
// size). A change of any part starts a new load, and answers for another identity are dropped.
std::string remoteMetadataIdentity(const std::optional<std::string>& authenticatedAccountID,
                                   std::uint64_t accountGeneration, const ZorvaneShareItem& item);

}  // namespace kestrune
