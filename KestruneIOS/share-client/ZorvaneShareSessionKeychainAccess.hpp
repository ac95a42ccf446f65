#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrune {

// The keychain calls the saved session needs, on generic-password items named by service and
// account, answering with keychain status codes.
class ZorvaneShareSessionKeychainAccess {
public:
    static constexpr std::int32_t success = 0;
    static constexpr std::int32_t itemNotFound = -25300;
    static constexpr std::int32_t duplicateItem = -25299;
    static constexpr std::int32_t decodeFailure = -26275;

    struct Query {
        std::string service;
        std::string account;
    };

    virtual ~ZorvaneShareSessionKeychainAccess() = default;
    // The item's data when there is one.
    virtual std::pair<std::int32_t, std::optional<std::vector<std::uint8_t>>> copyMatching(const Query& query) = 0;
    // Replaces the data of an existing item.
    virtual std::int32_t update(const Query& query, const std::vector<std::uint8_t>& data) = 0;
    // Adds a new item readable after the first unlock, on this device only.
    virtual std::int32_t add(const Query& query, const std::vector<std::uint8_t>& data) = 0;
    virtual std::int32_t remove(const Query& query) = 0;
};

}  // namespace kestrune
