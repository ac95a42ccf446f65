#pragma once

#include "platform/net/CookieStore.hpp"
#include "platform/net/HttpCookie.hpp"
#include "platform/net/Url.hpp"
#include "share-client/ZorvaneShareSessionKeychain.hpp"

#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace kestrune {

// Keeps the sharing service's session cookie across launches in one keychain item
// (service "ostrelle.kestrune.ios.zorvane-share", account "__Host-zorvane_session") as the JSON
// {"expiresAt": seconds since 1970 (absent without expiry), "value": the cookie's value}.
//
// The item's "origin" attribute names the server the session was issued by; an item of any
// other origin (or of none) is never handed out and is deleted when met. A sign-out whose
// delete the keychain refused (a locked keyring) leaves a pending sign-out record in the data
// folder; the item it names is deleted the next time the keychain answers, and until then it is
// never restored.
class ZorvaneShareSessionVault {
public:
    static constexpr const char* keychainService = "ostrelle.kestrune.ios.zorvane-share";
    static constexpr const char* keychainAccount = "__Host-zorvane_session";
    static constexpr const char* originAttribute = "origin";

    // The process's vault: the Secret Service keychain and the installed origin, made on first use.
    static ZorvaneShareSessionVault& shared();
    // <data home>/KestruneIOS/sign-out-pending.json
    static std::filesystem::path defaultPendingSignOutFile();

    // `origin` is the service's origin; loaded cookies are host cookies of its host.
    ZorvaneShareSessionVault(std::shared_ptr<ZorvaneShareSessionKeychainAccess> access, Url origin,
                             CookieStore::DateSource now = &Date::now,
                             std::filesystem::path pendingSignOutFile = defaultPendingSignOutFile());

    // The saved session cookie: nullopt when there is none, when the item belongs to another
    // origin or to a pending sign-out (the item is then deleted), when the payload does not
    // decode (the item then stays until the next save) or when it expired (the item is then
    // deleted). Throws ZorvaneShareSessionKeychain::Unavailable when the keychain does not answer.
    std::optional<HttpCookie> load() const;
    // Saves a session cookie for this origin; false for another cookie name or when the keychain
    // fails. Never throws.
    bool save(const HttpCookie& cookie) const;
    // Deletes the saved session; false when the keychain kept it. Never throws.
    bool remove() const;
    // Records that a saved session holding one of `values` was signed out but could not be
    // deleted. The record keeps salted SHA-256 digests of the values, never the values, in a file
    // of mode 0600; it merges with an earlier record. Best effort: never throws.
    void recordPendingSignOut(const std::set<std::string>& values) const;

    const ZorvaneShareSessionKeychain& keychain() const { return keychain_; }
    const std::filesystem::path& pendingSignOutFile() const { return pendingSignOutFile_; }

private:
    struct PendingSignOut;
    std::optional<PendingSignOut> readPendingSignOut() const;
    // Removes the record when it still says what `seen` said.
    void settlePendingSignOut(const std::optional<PendingSignOut>& seen) const;
    ZorvaneShareSessionKeychain::Attributes itemAttributes() const;

    ZorvaneShareSessionKeychain keychain_;
    Url origin_;
    CookieStore::DateSource now_;
    std::filesystem::path pendingSignOutFile_;
    // Orders this process's reads and writes of the pending sign-out record.
    mutable std::mutex pendingMutex_;
};

}  // namespace kestrune
