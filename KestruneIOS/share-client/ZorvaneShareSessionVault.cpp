/*
 * Keeps one session cookie as a small JSON payload in a keychain item. Saving writes only the
 * value and the expiry; loading reads them back, drops an expired item and rebuilds the other
 * attributes from constants and the configured origin. A cookie therefore comes back tied to this
 * vault's origin, whatever domain it had when saved.
 */
#include "share-client/ZorvaneShareSessionVault.hpp"

#include "platform/keychain/LibsecretKeychain.hpp"
#include "share-wire/WireObject.hpp"
#include "share-client/ZorvaneShareSettings.hpp"
#include "share-client/ZorvaneShareSystemKeychain.hpp"
#include "share-client/ZorvaneShareSessionCredentials.hpp"

#include <nlohmann/json.hpp>

namespace kestrune {

ZorvaneShareSessionVault::ZorvaneShareSessionVault(std::shared_ptr<ZorvaneShareSessionKeychainAccess> access,
                                                   Url origin, CookieStore::DateSource now)
    : keychain_(keychainService, keychainAccount, std::move(access)), origin_(std::move(origin)), now_(std::move(now)) {}

ZorvaneShareSessionVault& ZorvaneShareSessionVault::shared() {
    // The origin is copied in when the first call builds the vault, so settings installed
    // afterwards do not change the host of loaded cookies.
    static ZorvaneShareSessionVault vault(
        std::make_shared<ZorvaneShareSystemKeychain>(std::make_shared<LibsecretKeychain>()),
        ZorvaneShareSettings::installed().origin);
    return vault;
}

std::optional<HttpCookie> ZorvaneShareSessionVault::load() const {
    // Read outside the try below, so a keychain that does not answer throws to the caller instead
    // of looking like a missing cookie.
    const auto data = keychain_.read();
    if (!data) return std::nullopt;

    std::string value;
    std::optional<double> expiresAt;
    try {
        const nlohmann::json document = parseWireJson(*data);
        const WireObject payload(document, std::string());
        value = payload.requiredString("value");
        expiresAt = payload.optionalDouble("expiresAt");
    } catch (const WireDecodingError&) {
        return std::nullopt;
    }
    const Date now = now_();
    // The expiry second itself counts as expired: with expiresAt 1000, a load at 1000 deletes the
    // item, one at 999.5 still returns the cookie.
    if (expiresAt && *expiresAt <= now.secondsSince1970) {
        keychain_.remove();
        return std::nullopt;
    }

    HttpCookie cookie;
    cookie.name = std::string(zorvaneSessionCookieName);
    cookie.value = std::move(value);
    cookie.domain = origin_.host();
    cookie.hostOnly = true;
    cookie.secure = true;
    if (expiresAt) cookie.expires = Date{*expiresAt};
    // The creation time is not stored, so it is the time of this load.
    cookie.created = now;
    return cookie;
}

bool ZorvaneShareSessionVault::save(const HttpCookie& cookie) const {
    if (cookie.name != zorvaneSessionCookieName) return false;
    try {
        nlohmann::json payload = {{"value", cookie.value}};
        // A cookie without expiry leaves the key out, which load reads as never expiring.
        if (cookie.expires) payload["expiresAt"] = cookie.expires->secondsSince1970;
        // nlohmann keeps object keys sorted, so the bytes are stable for equal cookies.
        const std::string text = payload.dump();
        return keychain_.write(std::vector<std::uint8_t>(text.begin(), text.end()));
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace kestrune
