#pragma once

#include <string>

namespace kestrune {

// The settings key that records, per account, that the local favourites were moved to the
// server: a fixed prefix and the SHA-256 of the account id, so the id itself never appears.
std::string favoritesMigrationKey(const std::string& accountID);

}  // namespace kestrune
