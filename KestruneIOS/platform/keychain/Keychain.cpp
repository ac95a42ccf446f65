/*
 * Turns keychain statuses into numbers and names; a value outside the listed ones, possible
 * through a cast, leaves the switch and is named otherError.
 */
#include "platform/keychain/Keychain.hpp"

namespace kestrune {

std::int32_t statusCode(KeychainStatus status) { return static_cast<std::int32_t>(status); }

std::string_view toString(KeychainStatus status) {
    switch (status) {
        case KeychainStatus::success: return "success";
        case KeychainStatus::itemNotFound: return "itemNotFound";
        case KeychainStatus::duplicateItem: return "duplicateItem";
        case KeychainStatus::unavailable: return "unavailable";
        case KeychainStatus::otherError: return "otherError";
    }
    return "otherError";
}

}  // namespace kestrune
