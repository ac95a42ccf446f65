#pragma once

#include "platform/keychain/Keychain.hpp"

#include <mutex>
#include <string>

namespace kestrune {

// The keychain on the desktop's Secret Service (gnome-keyring, KWallet) through libsecret.
// Items are stored in the default collection under a schema with the attributes "service"
// and "account" (which name the item) plus its extra attributes; the data is the secret itself,
// as bytes. Without a Secret Service operations report noService, and while it stays locked
// unavailable; nothing is ever written anywhere else.
class LibsecretKeychain final : public Keychain {
public:
    static constexpr const char* defaultSchemaName = "ostrelle.kestrune.GenericPassword";

    explicit LibsecretKeychain(std::string schemaName = defaultSchemaName);

    KeychainReadResult read(const std::string& service, const std::string& account) override;
    KeychainStatus add(const std::string& service, const std::string& account, std::span<const std::uint8_t> data,
                       const KeychainAttributes& attributes = {}) override;
    KeychainStatus update(const std::string& service, const std::string& account, std::span<const std::uint8_t> data,
                          const KeychainAttributes& attributes = {}) override;
    KeychainStatus deleteItem(const std::string& service, const std::string& account) override;

private:

    std::string schemaName_;
    // Keeps this process's look-up-then-store steps of add and update from interleaving.
    std::mutex mutex_;
};

}  // namespace kestrune
