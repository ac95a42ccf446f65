#pragma once

#include "platform/keychain/Keychain.hpp"
#include "platform/time/Date.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// Which account signed in last on this device, with its user name and whether it had a passkey,
// so the sign-in sheet can greet it and offer the passkey button. One keychain item holding the
// record as JSON; it is no credential and is never sent anywhere. Failures end in "no record",
// silently: the record is a convenience.
struct ZorvaneShareLastAccount {
    static constexpr std::string_view keychainService = "ostrelle.kestrune.ios.zorvane-share.login-history";
    static constexpr std::string_view keychainAccount = "last-account";
    static constexpr std::size_t maximumAccountIDLength = 128;
    static constexpr std::size_t maximumUsernameLength = 64;

    std::string accountID;
    std::string username;
    bool hasPasskey = false;
    // Seconds since 1970 when the record was saved.
    double updatedAt = 0;

    bool operator==(const ZorvaneShareLastAccount&) const = default;

    // The stored record, trimmed, or nothing when none is stored or it is not a valid record.
    static std::optional<ZorvaneShareLastAccount> load(Keychain& keychain);
    // Trims both texts and stores the record stamped `now`; nothing is written (and nothing is
    // returned) when either text is empty or too long after trimming. Lengths count the
    // characters a reader sees, not bytes. When the keychain fails, nothing is returned and the
    // record stored before stays.
    static std::optional<ZorvaneShareLastAccount> save(Keychain& keychain, std::string_view accountID,
                                                       std::string_view username, bool hasPasskey,
                                                       Date now = Date::now());
};

// The number of characters a reader sees in UTF-8 `text` (extended grapheme clusters); invalid
// UTF-8 counts each byte of a broken sequence as one.
std::size_t userPerceivedLength(std::string_view text);

}  // namespace kestrune
