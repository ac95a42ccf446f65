#pragma once

#include <cstdint>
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
    // No keychain answers, or it is locked and cannot be unlocked now.
    unavailable = -25308,
    otherError = -2070,
};

std::int32_t statusCode(KeychainStatus status);
std::string_view toString(KeychainStatus status);

struct KeychainReadResult {
    KeychainStatus status = KeychainStatus::otherError;
    // The item's data when status is success.
    std::optional<std::vector<std::uint8_t>> data;
};

// Generic-password items, each named by (service, account), holding bytes. There is no
// fallback store: where no keychain answers, every operation reports unavailable.
class Keychain {
public:
    virtual ~Keychain() = default;

    // success with the data, or itemNotFound, unavailable, otherError.
    virtual KeychainReadResult read(const std::string& service, const std::string& account) = 0;
    // Creates the item; duplicateItem when it already exists (nothing changes then).
    virtual KeychainStatus add(const std::string& service, const std::string& account,
                               std::span<const std::uint8_t> data) = 0;
    // Replaces the data of an existing item; itemNotFound when there is none (nothing is created).
    virtual KeychainStatus update(const std::string& service, const std::string& account,
                                  std::span<const std::uint8_t> data) = 0;
    // Removes the item; itemNotFound when there is none.
    virtual KeychainStatus deleteItem(const std::string& service, const std::string& account) = 0;
};

}  // namespace kestrune
