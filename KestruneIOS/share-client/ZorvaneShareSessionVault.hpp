#pragma once

#include "platform/net/CookieStore.hpp"
#include "platform/net/HttpCookie.hpp"
#include "platform/net/Url.hpp"
#include "share-client/ZorvaneShareSessionKeychain.hpp"

#include <optional>

namespace kestrune {

// Keeps the sharing service's session cookie across launches in one keychain item
// (service "ostrelle.kestrune.ios.zorvane-share", account "__Host-zorvane_session") as the JSON
// {"expiresAt": seconds since 1970 (absent without expiry), "value": the cookie's value}.
class ZorvaneShareSessionVault {
public:
    static constexpr const char* keychainService = "ostrelle.kestrune.ios.zorvane-share";
    static constexpr const char* keychainAccount = "__Host-zorvane_session";

    // The process's vault: the Secret Service keychain and the installed origin, made on first use.
    static ZorvaneShareSessionVault& shared();

    // `origin` is the service's default origin; loaded cookies are its host cookies.
    ZorvaneShareSessionVault(std::shared_ptr<ZorvaneShareSessionKeychainAccess> access, Url origin,
                             CookieStore::DateSource now = &Date::now);

    // The saved session cookie: nullopt when there is none, when the payload does not decode
    // (the item then stays until the next save) or when it expired (the item is then deleted).
    // Throws ZorvaneShareSessionKeychain::Unavailable when the keychain does not answer.
    std::optional<HttpCookie> load() const;
    // Saves a session cookie; false for another cookie name or when the keychain fails. Never throws.
    bool save(const HttpCookie& cookie) const;

    const ZorvaneShareSessionKeychain& keychain() const { return keychain_; }

private:
    ZorvaneShareSessionKeychain keychain_;
    Url origin_;
    CookieStore::DateSource now_;
};

}  // namespace kestrune
