#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// The keychain calls the saved session needs, on generic-password items named by service and
// account, answering with keychain status codes. Beside its data an item carries attributes in
// clear that tell what it belongs to.
class ZorvaneShareSessionKeychainAccess {
public:
    static constexpr std::int32_t success = 0;
    static constexpr std::int32_t itemNotFound = -25300;
    static constexpr std::int32_t duplicateItem = -25299;
    static constexpr std::int32_t decodeFailure = -26275;
    // No keychain service answers at all: nothing was saved, and nothing can be.
    static constexpr std::int32_t noService = -25291;

    using Attributes = std::map<std::string, std::string>;

    struct Query {
        std::string service;
        std::string account;
    };

    struct Match {
        std::int32_t status = itemNotFound;
        // The item's data when there is one.
        std::optional<std::vector<std::uint8_t>> data;
        Attributes attributes;
    };

    virtual ~ZorvaneShareSessionKeychainAccess() = default;
    virtual Match copyMatching(const Query& query) = 0;
    // Replaces the data and the attributes of an existing item.
    virtual std::int32_t update(const Query& query, const std::vector<std::uint8_t>& data,
                                const Attributes& attributes) = 0;
    // Adds a new item readable after the first unlock, on this device only.
    virtual std::int32_t add(const Query& query, const std::vector<std::uint8_t>& data,
                             const Attributes& attributes) = 0;
    virtual std::int32_t remove(const Query& query) = 0;
};

}  // namespace kestrune
