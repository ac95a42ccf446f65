/*
 * Chooses between asking for access and asking for a new pick, according to the authorization.
 */
#include "photos/PhotosAccessMessage.hpp"

namespace kestrune {

std::optional<std::string> photosAccessMessage(std::int64_t missingIdentifierCount,
                                               PhotoLibraryAuthorizationStatus authorization) {
    // A zero or negative count gives no message, even when access is missing.
    if (missingIdentifierCount < 1) return std::nullopt;
    if (!allowsAccess(authorization)) {
        return "Photos read access is required to preserve original bytes and Live Photo pairs.";
    }
    return "The system did not expose a Photos asset identifier for " + std::to_string(missingIdentifierCount) +
           " selected item(s). The app already has Photos access; reselect those items rather than changing "
           "permissions.";
}

}  // namespace kestrune
