#pragma once

#include "share-client/ZorvaneShareSessionKeychainAccess.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrune {

// The accessor of one keychain item (generic password, service and account).
class ZorvaneShareSessionKeychain {
public:
    // The keychain refused to answer (for example while it is locked), or there is none.
    class Unavailable : public std::runtime_error {
    public:
        explicit Unavailable(std::int32_t status);
        std::int32_t status() const { return status_; }
        // No keychain service at all, rather than one that cannot answer now.
        bool isNoService() const { return status_ == ZorvaneShareSessionKeychainAccess::noService; }
        const std::string& errorDescription() const { return description_; }

    private:
        std::int32_t status_;
        std::string description_;
    };

    ZorvaneShareSessionKeychain(std::string service, std::string account,
                                std::shared_ptr<ZorvaneShareSessionKeychainAccess> access);

    const std::string& service() const { return service_; }
    const std::string& account() const { return account_; }
    ZorvaneShareSessionKeychainAccess::Query baseQuery() const { return {service_, account_}; }

    using Attributes = ZorvaneShareSessionKeychainAccess::Attributes;
    struct Item {
        std::vector<std::uint8_t> data;
        Attributes attributes;
    };

    // The item; nullopt when there is none. Throws Unavailable for any other status.
    std::optional<Item> readItem() const;
    // The item's data; nullopt when there is no item. Throws Unavailable for any other status.
    std::optional<std::vector<std::uint8_t>> read() const;
    // Stores the data with these attributes (nothing when both are stored already; update, else
    // add). Returns whether the keychain now holds them; never throws.
    bool write(const std::vector<std::uint8_t>& data, const Attributes& attributes = {}) const;
    // Deletes the item. Returns whether none is left (deleted, or there was none): a sign-out
    // must know when the keychain kept it.
    bool remove() const;

private:
    std::string service_;
    std::string account_;
    std::shared_ptr<ZorvaneShareSessionKeychainAccess> access_;
};

}  // namespace kestrune
