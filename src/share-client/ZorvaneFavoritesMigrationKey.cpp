/*
 * Derives a settings key from the account id alone, so the same account finds its entry again; a
 * changed prefix or digest would miss entries already stored.
 */
#include "share-client/ZorvaneFavoritesMigrationKey.hpp"

#include "platform/crypto/Sha256.hpp"

namespace kestrune {

std::string favoritesMigrationKey(const std::string& accountID) {
    const Sha256Digest digest = Sha256::of(std::span(reinterpret_cast<const std::uint8_t*>(accountID.data()), accountID.size()));
    return "Zorvane.Library.FavoritesMigratedToServer.v2." + hexLower(digest);
}

}  // namespace kestrune
