/*
 * Keeps the last signed-in account as one JSON item in the keychain. save() trims and checks the
 * texts before it writes, and load() applies the same trimming and limits to what it reads, so a
 * stored item that breaks the rules counts as no record. Both report failure by returning nothing.
 * The lengths come from userPerceivedLength(), which uses ICU's character boundaries.
 */
#include "sign-in/ZorvaneShareLastAccount.hpp"

#include "share-wire/TextDecoding.hpp"

#include <nlohmann/json.hpp>
#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <memory>

namespace kestrune {

std::size_t userPerceivedLength(std::string_view text) {
    const icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without an iterator, code points are counted instead. A visible character has at least one
    // code point, so this count is never the smaller one and the limits can only become stricter.
    if (U_FAILURE(status) || !iterator) return static_cast<std::size_t>(unicode.countChar32());
    iterator->setText(unicode);
    std::size_t count = 0;
    // Each call moves to the end of the next character, so the number of steps is the length. An
    // "e" followed by the combining accent U+0301 is two code points but one step, and empty text
    // gives 0.
    for (std::int32_t at = iterator->next(); at != icu::BreakIterator::DONE; at = iterator->next()) ++count;
    return count;
}

namespace {

// Expects texts already trimmed, as otherwise one of blanks alone would not count as empty. The
// limits are inclusive: a username of 64 visible characters passes and one of 65 does not.
bool withinBounds(const std::string& accountID, const std::string& username) {
    if (accountID.empty() || username.empty()) return false;
    return userPerceivedLength(accountID) <= ZorvaneShareLastAccount::maximumAccountIDLength &&
           userPerceivedLength(username) <= ZorvaneShareLastAccount::maximumUsernameLength;
}

}  // namespace

std::optional<ZorvaneShareLastAccount> ZorvaneShareLastAccount::load(Keychain& keychain) {
    const KeychainReadResult result = keychain.read(std::string(keychainService), std::string(keychainAccount));
    if (result.status != KeychainStatus::success || !result.data) return std::nullopt;
    // Parsed with exceptions off: a damaged item becomes a discarded value, which the object check
    // below turns into "no record".
    const nlohmann::json json = nlohmann::json::parse(result.data->begin(), result.data->end(), nullptr, false);
    if (!json.is_object()) return std::nullopt;
    const auto accountID = json.find("accountID");
    const auto username = json.find("username");
    const auto hasPasskey = json.find("hasPasskey");
    const auto updatedAt = json.find("updatedAt");
    // The types are checked before the get() calls below, which would throw on a mismatch.
    // is_number() also admits an integer, so a time stored without a fraction still loads.
    if (accountID == json.end() || !accountID->is_string() || username == json.end() || !username->is_string() ||
        hasPasskey == json.end() || !hasPasskey->is_boolean() || updatedAt == json.end() || !updatedAt->is_number()) {
        return std::nullopt;
    }
    // The item may not have been written by this save(), so its texts are trimmed and measured
    // again.
    ZorvaneShareLastAccount record{trimWhitespace(accountID->get<std::string>()),
                                   trimWhitespace(username->get<std::string>()), hasPasskey->get<bool>(),
                                   updatedAt->get<double>()};
    if (!withinBounds(record.accountID, record.username)) return std::nullopt;
    return record;
}

std::optional<ZorvaneShareLastAccount> ZorvaneShareLastAccount::save(Keychain& keychain, std::string_view accountID,
                                                                      std::string_view username, bool hasPasskey,
                                                                      Date now) {
    ZorvaneShareLastAccount record{trimWhitespace(accountID), trimWhitespace(username), hasPasskey,
                                   now.secondsSince1970};
    if (!withinBounds(record.accountID, record.username)) return std::nullopt;
    std::string encoded;
    try {
        encoded = nlohmann::json{{"accountID", record.accountID},
                                 {"username", record.username},
                                 {"hasPasskey", record.hasPasskey},
                                 {"updatedAt", record.updatedAt}}
                      .dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // text that is not UTF-8 has no JSON form
    }
    const std::vector<std::uint8_t> data(encoded.begin(), encoded.end());
    // Replaced in place, and added only where there is none: a keychain that fails (locked, or
    // gone mid-way) must leave the previous record, never no record at all.
    const std::string service(keychainService);
    const std::string account(keychainAccount);
    KeychainStatus status = keychain.update(service, account, data);
    if (status == KeychainStatus::itemNotFound) {
        status = keychain.add(service, account, data);
        // Another process stored one between our two calls.
        if (status == KeychainStatus::duplicateItem) status = keychain.update(service, account, data);
    }
    // A record is returned only when the keychain took it, so callers can tell a stored record
    // from a failed write.
    if (status != KeychainStatus::success) return std::nullopt;
    return record;
}

}  // namespace kestrune
