#pragma once

#include "platform/keychain/Keychain.hpp"
#include "share-client/ZorvaneShareSessionKeychainAccess.hpp"

#include <memory>

namespace kestrune {

// The session keychain's calls on the platform keychain (the Secret Service in the application,
// the in-memory keychain in tests).
class ZorvaneShareSystemKeychain final : public ZorvaneShareSessionKeychainAccess {
public:
    explicit ZorvaneShareSystemKeychain(std::shared_ptr<Keychain> keychain);

    Match copyMatching(const Query& query) override;
    std::int32_t update(const Query& query, const std::vector<std::uint8_t>& data,
                        const Attributes& attributes) override;
    std::int32_t add(const Query& query, const std::vector<std::uint8_t>& data, const Attributes& attributes) override;
    std::int32_t remove(const Query& query) override;

private:
    std::shared_ptr<Keychain> keychain_;
};

}  // namespace kestrune
