/*
 * Holds the attribute check that keychain implementations can share, and turns statuses into
 * numbers or names.
 */
#include "platform/keychain/Keychain.hpp"

namespace kestrune {

bool isValidKeychainAttributes(const KeychainAttributes& attributes) {
    // No attributes at all is valid, as are exactly 16; a 17th is refused.
    if (attributes.size() > maxKeychainAttributes) return false;
    for (const auto& [name, value] : attributes) {
        if (name.empty() || name.size() > 64 || name == "service" || name == "account") return false;
        // Compares plain ASCII ranges, so the locale has no say and upper-case letters are
        // refused.
        for (const char c : name) {
            const bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
            if (!allowed) return false;
        }
    }
    return true;
}

std::int32_t statusCode(KeychainStatus status) { return static_cast<std::int32_t>(status); }

std::string_view toString(KeychainStatus status) {
    switch (status) {
        case KeychainStatus::success: return "success";
        case KeychainStatus::itemNotFound: return "itemNotFound";
        case KeychainStatus::duplicateItem: return "duplicateItem";
        case KeychainStatus::unavailable: return "unavailable";
        case KeychainStatus::noService: return "noService";
        case KeychainStatus::otherError: return "otherError";
    }
    // Reached only by a number cast to KeychainStatus that matches no enumerator.
    return "otherError";
}

}  // namespace kestrune
