#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// Results of keychain operations, numbered like the platform keychain's status codes so callers
// can carry them as numbers.
enum class KeychainStatus : std::int32_t {
    success = 0,
    itemNotFound = -25300,
    duplicateItem = -25299,
    // The keychain is there but locked, and cannot be unlocked now.
    unavailable = -25308,
    // No keychain service answers at all: nothing is stored, and nothing can be.
    noService = -25291,
    otherError = -2070,
};

std::int32_t statusCode(KeychainStatus status);
std::string_view toString(KeychainStatus status);

// Attributes an item carries beside its service and account, by name: what the item belongs to,
// so a reader can judge it before using its data. Keychains keep them in clear, so they never
// hold secrets.
using KeychainAttributes = std::map<std::string, std::string>;

// Names of extra attributes: 1 to 64 of a-z, 0-9, "-" and "_", and not "service" or "account".
// At most `maxKeychainAttributes` per item. Operations given anything else answer otherError.
inline constexpr std::size_t maxKeychainAttributes = 16;
bool isValidKeychainAttributes(const KeychainAttributes& attributes);

struct KeychainReadResult {
    KeychainStatus status = KeychainStatus::otherError;
    // The item's data when status is success.
    std::optional<std::vector<std::uint8_t>> data;
    // The item's extra attributes when status is success.
    KeychainAttributes attributes;
};

// Generic-password items, each named by (service, account), holding bytes and extra attributes.
// There is no fallback store: where no keychain service answers, every operation reports
// noService.
class Keychain {
public:
    virtual ~Keychain() = default;

    // success with the data and attributes, or itemNotFound, unavailable, otherError.
    virtual KeychainReadResult read(const std::string& service, const std::string& account) = 0;
    // Creates the item; duplicateItem when it already exists (nothing changes then).
    virtual KeychainStatus add(const std::string& service, const std::string& account,
                               std::span<const std::uint8_t> data, const KeychainAttributes& attributes = {}) = 0;
    // Replaces the data and the extra attributes of an existing item; itemNotFound when there is
    // none (nothing is created).
    virtual KeychainStatus update(const std::string& service, const std::string& account,
                                  std::span<const std::uint8_t> data, const KeychainAttributes& attributes = {}) = 0;
    // Removes the item; itemNotFound when there is none.
    virtual KeychainStatus deleteItem(const std::string& service, const std::string& account) = 0;
};

}  // namespace kestrune
