#include "share-client/ZorvaneShareSessionVault.hpp"

#include "platform/crypto/SecureRandom.hpp"
#include "platform/crypto/Sha256.hpp"
#include "platform/files/DirectoryRoots.hpp"
#include "platform/files/SafeFile.hpp"
#include "platform/keychain/LibsecretKeychain.hpp"
#include "share-client/ZorvaneShareSessionCredentials.hpp"
#include "share-client/ZorvaneShareSystemKeychain.hpp"
#include "share-wire/WireObject.hpp"
#include "share-wire/ZorvaneShareSettings.hpp"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

namespace kestrune {

namespace {

constexpr std::uint64_t pendingSignOutLimit = 64 * 1024;

std::vector<std::uint8_t> bytesOfHex(std::string_view hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

std::string saltedDigest(const std::vector<std::uint8_t>& salt, const std::string& value) {
    Sha256 hash;
    hash.update(salt);
    hash.update(value.data(), value.size());
    const Sha256Digest digest = hash.finish();
    return hexLower(digest);
}

}  // namespace

// What a pending sign-out record says. `everySession` when the record exists but cannot be read
// as one: the sign-out then counts for whatever session is saved.
struct ZorvaneShareSessionVault::PendingSignOut {
    std::vector<std::uint8_t> salt;
    std::set<std::string> digests;
    bool everySession = false;

    bool names(const std::string& value) const {
        return everySession || digests.count(saltedDigest(salt, value)) > 0;
    }
    bool operator==(const PendingSignOut&) const = default;
};

ZorvaneShareSessionVault::ZorvaneShareSessionVault(std::shared_ptr<ZorvaneShareSessionKeychainAccess> access,
                                                   Url origin, CookieStore::DateSource now,
                                                   std::filesystem::path pendingSignOutFile)
    : keychain_(keychainService, keychainAccount, std::move(access)),
      origin_(std::move(origin)),
      now_(std::move(now)),
      pendingSignOutFile_(std::move(pendingSignOutFile)) {}

ZorvaneShareSessionVault& ZorvaneShareSessionVault::shared() {
    static ZorvaneShareSessionVault vault(
        std::make_shared<ZorvaneShareSystemKeychain>(std::make_shared<LibsecretKeychain>()),
        ZorvaneShareSettings::installed().origin);
    return vault;
}

std::filesystem::path ZorvaneShareSessionVault::defaultPendingSignOutFile() {
    return DirectoryRoots::shared().applicationDataFolder() / "sign-out-pending.json";
}

ZorvaneShareSessionKeychain::Attributes ZorvaneShareSessionVault::itemAttributes() const {
    return {{originAttribute, origin_.origin()}};
}

std::optional<ZorvaneShareSessionVault::PendingSignOut> ZorvaneShareSessionVault::readPendingSignOut() const {
    // Only a regular file is opened: anything else in its place is no record we wrote (and a
    // path that cannot even be examined could not have been written either).
    struct stat info {};
    if (::lstat(pendingSignOutFile_.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    try {
        const std::vector<std::uint8_t> bytes = readSmallFile(pendingSignOutFile_, pendingSignOutLimit);
        const nlohmann::json document = parseWireJson(bytes);
        const WireObject record(document, std::string());
        PendingSignOut pending;
        const std::string salt = record.requiredString("salt");
        if (!isLowerHex(salt, 32)) return PendingSignOut{{}, {}, true};
        pending.salt = bytesOfHex(salt);
        const auto sessions = document.find("sessions");
        if (sessions == document.end() || !sessions->is_array()) return PendingSignOut{{}, {}, true};
        for (const auto& digest : *sessions) {
            if (!digest.is_string() || !isLowerHex(digest.get<std::string>(), 64)) return PendingSignOut{{}, {}, true};
            pending.digests.insert(digest.get<std::string>());
        }
        return pending;
    } catch (const std::exception&) {
        return PendingSignOut{{}, {}, true};
    }
}

void ZorvaneShareSessionVault::recordPendingSignOut(const std::set<std::string>& values) const {
    if (values.empty()) return;
    std::lock_guard lock(pendingMutex_);
    try {
        PendingSignOut pending;
        if (auto earlier = readPendingSignOut()) {
            // A record that names every session already covers these.
            if (earlier->everySession) return;
            pending = std::move(*earlier);
        }
        if (pending.salt.empty()) pending.salt = secureRandomBytes(16);
        for (const auto& value : values) pending.digests.insert(saltedDigest(pending.salt, value));
        const nlohmann::json record = {{"salt", hexLower(pending.salt)}, {"sessions", pending.digests}};
        createPrivateDirectories(pendingSignOutFile_.parent_path());
        writeFileAtomically(pendingSignOutFile_, record.dump(), 0600);
    } catch (const std::exception&) {
        // Nothing more can be done here: the sign-out stays as complete as the keychain let it be.
    }
}

void ZorvaneShareSessionVault::settlePendingSignOut(const std::optional<PendingSignOut>& seen) const {
    if (!seen) return;
    std::lock_guard lock(pendingMutex_);
    // A sign-out recorded meanwhile is left for the next load.
    if (readPendingSignOut() == seen) removeFileQuietly(pendingSignOutFile_);
}

std::optional<HttpCookie> ZorvaneShareSessionVault::load() const {
    const auto item = keychain_.readItem();
    std::optional<PendingSignOut> pending;
    {
        std::lock_guard lock(pendingMutex_);
        pending = readPendingSignOut();
    }
    const auto settled = [&] { settlePendingSignOut(pending); };
    if (!item) {
        settled();
        return std::nullopt;
    }
    // Another server's session (or one saved before items named their server) is never sent.
    const auto origin = item->attributes.find(originAttribute);
    if (origin == item->attributes.end() || origin->second != origin_.origin()) {
        if (keychain_.remove()) settled();
        return std::nullopt;
    }

    std::string value;
    std::optional<double> expiresAt;
    try {
        const nlohmann::json document = parseWireJson(item->data);
        const WireObject payload(document, std::string());
        value = payload.requiredString("value");
        expiresAt = payload.optionalDouble("expiresAt");
    } catch (const WireDecodingError&) {
        return std::nullopt;
    }
    if (pending && pending->names(value)) {
        // Signed out while the keychain kept the item: delete it now, and until that succeeds
        // restore nothing.
        if (keychain_.remove()) settled();
        return std::nullopt;
    }
    // The saved session is a later sign-in's: the pending sign-out has nothing left to do.
    settled();

    const Date now = now_();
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
    cookie.created = now;
    return cookie;
}

bool ZorvaneShareSessionVault::save(const HttpCookie& cookie) const {
    if (cookie.name != zorvaneSessionCookieName) return false;
    try {
        nlohmann::json payload = {{"value", cookie.value}};
        if (cookie.expires) payload["expiresAt"] = cookie.expires->secondsSince1970;
        // nlohmann keeps object keys sorted, so the bytes are stable for equal cookies.
        const std::string text = payload.dump();
        return keychain_.write(std::vector<std::uint8_t>(text.begin(), text.end()), itemAttributes());
    } catch (const std::exception&) {
        return false;
    }
}

bool ZorvaneShareSessionVault::remove() const {
    try {
        return keychain_.remove();
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace kestrune
