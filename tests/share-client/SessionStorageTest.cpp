// The session cookie rules, the keychain item accessor and the session vault.
#include "platform/keychain/InMemoryKeychain.hpp"
#include "share-client/ZorvaneShareSessionCredentials.hpp"
#include "share-client/ZorvaneShareSessionKeychain.hpp"
#include "share-client/ZorvaneShareSessionVault.hpp"
#include "share-client/ZorvaneShareSystemKeychain.hpp"
#include "support/TemporaryDirectory.hpp"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace kestrune;
using Operation = InMemoryKeychain::Operation;

namespace {

constexpr const char* host = "share.kestrune.test";
// A fixed time, so that the cases can place an expiry exactly one second after, at or before it.
const Date now{1'800'000'000};

// A cookie that passes the usability rules as it stands and has no expiry, so a test changes just
// the property it is about.
HttpCookie sessionCookie(std::string value) {
    HttpCookie cookie;
    cookie.name = "__Host-zorvane_session";
    cookie.value = std::move(value);
    cookie.domain = host;
    cookie.path = "/";
    cookie.secure = true;
    return cookie;
}

std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace

// Each row changes at most one property of a usable cookie, so a failing row names the broken
// rule. The expiry bound is exclusive: with now at 1800000000, an expiry of 1800000001 is usable
// and 1800000000 is not. The domain is compared without regard to case or outer dots, while the
// name has to match in its exact case.
TEST(ZorvaneShareSessionCredentials, UsableSessionCookies) {
    struct Case {
        const char* name;
        std::function<void(HttpCookie&)> change;
        bool usable;
    };
    const std::vector<Case> cases = {
        {"as the server sets it", [](HttpCookie&) {}, true},
        {"domain in upper case with dots around it", [](HttpCookie& c) { c.domain = ".SHARE.kestrune.TEST."; }, true},
        {"no expiry", [](HttpCookie& c) { c.expires.reset(); }, true},
        {"expires later", [](HttpCookie& c) { c.expires = Date{now.secondsSince1970 + 1}; }, true},
        {"expires now", [](HttpCookie& c) { c.expires = now; }, false},
        {"expired", [](HttpCookie& c) { c.expires = Date{now.secondsSince1970 - 60}; }, false},
        {"path /api", [](HttpCookie& c) { c.path = "/api"; }, false},
        {"not secure", [](HttpCookie& c) { c.secure = false; }, false},
        {"empty value", [](HttpCookie& c) { c.value.clear(); }, false},
        {"other name", [](HttpCookie& c) { c.name = "__Host-zorvane_webauthn"; }, false},
        {"name in another case", [](HttpCookie& c) { c.name = "__host-zorvane_session"; }, false},
        {"a subdomain", [](HttpCookie& c) { c.domain = "x.share.kestrune.test"; }, false},
        {"the media host", [](HttpCookie& c) { c.domain = "media.kestrune.test"; }, false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Built anew for each row, so one row's change does not reach the next.
        HttpCookie cookie = sessionCookie("v");
        testCase.change(cookie);
        EXPECT_EQ(ZorvaneShareSessionCredentials::isUsableSessionCookie(cookie, host, now), testCase.usable);
    }
}

// Credentials answer for the one generation they were made for, here 4. Within it a usable cookie
// from the storage wins, and the selected cookie is the fallback when the storage has none.
TEST(ZorvaneShareSessionCredentials, ValidCookiePrefersTheStorageAndBelongsToOneGeneration) {
    ZorvaneShareSessionCredentials credentials{4, sessionCookie("selected")};
    const std::vector<HttpCookie> storage = {sessionCookie("first"), sessionCookie("second")};
    // Both stored cookies are usable, so this also fixes that the earlier one in the list is
    // taken.
    EXPECT_EQ(credentials.validCookie(4, storage, host, now)->value, "first");
    EXPECT_EQ(credentials.validCookie(4, {}, host, now)->value, "selected");
    EXPECT_FALSE(credentials.validCookie(5, storage, host, now));

    HttpCookie expired = sessionCookie("old");
    expired.expires = Date{now.secondsSince1970 - 1};
    credentials.selectedCookie = expired;
    // The same expired cookie is both stored and selected, so the expiry has to be checked in both
    // places.
    EXPECT_FALSE(credentials.validCookie(4, {expired}, host, now));
    // Default credentials must not match generation 0, the number a new transport starts with,
    // even though the storage holds a usable cookie.
    EXPECT_FALSE(ZorvaneShareSessionCredentials{}.validCookie(0, storage, host, now));
}

// The platform's operation log shows how a write works: read and compare, then update, then add if
// the update found no item. The log is what tells a skipped write from a repeated one, since both
// return true.
TEST(ZorvaneShareSessionKeychain, ReadWriteAndDeleteFollowTheKeychainStatuses) {
    auto platform = std::make_shared<InMemoryKeychain>();
    const ZorvaneShareSessionKeychain keychain("service", "account",
                                               std::make_shared<ZorvaneShareSystemKeychain>(platform));
    // Cuts the log at an earlier size, so a check sees just the calls made after that point.
    const auto operationsSince = [&](std::size_t start) {
        const auto all = platform->operations();
        return std::vector<Operation>(all.begin() + static_cast<std::ptrdiff_t>(start), all.end());
    };

    EXPECT_FALSE(keychain.read()) << "an empty keychain is no error";
    EXPECT_TRUE(keychain.write(bytes("one")));
    // Entry 0 is the read() above. The write then reads, misses with its update and adds the item.
    EXPECT_EQ(operationsSince(1), (std::vector<Operation>{Operation::read, Operation::update, Operation::add}));
    EXPECT_EQ(keychain.read(), bytes("one"));

    auto start = platform->operations().size();
    EXPECT_TRUE(keychain.write(bytes("one")));
    EXPECT_EQ(operationsSince(start), std::vector<Operation>{Operation::read}) << "equal bytes are not written again";

    EXPECT_TRUE(keychain.write(bytes("two")));
    EXPECT_EQ(keychain.read(), bytes("two"));

    keychain.remove();
    EXPECT_FALSE(keychain.read());
    EXPECT_NO_THROW(keychain.remove()) << "deleting a missing item is no error";

    // Another writer adds the item between our missed update and our add: the update is repeated.
    ASSERT_EQ(platform->add("service", "account", bytes("theirs")), KeychainStatus::success);
    // The item is really there, so this one forced status sends the write on to its add, which
    // meets the existing item. The forced failure is used up by then, and the second update goes
    // through.
    platform->failNext(Operation::update, KeychainStatus::itemNotFound);
    start = platform->operations().size();
    EXPECT_TRUE(keychain.write(bytes("mine")));
    EXPECT_EQ(operationsSince(start),
              (std::vector<Operation>{Operation::read, Operation::update, Operation::add, Operation::update}));
    EXPECT_EQ(keychain.read(), bytes("mine"));

    // Any other failure of the update is a failed write; the stored bytes stay.
    platform->failNext(Operation::update, KeychainStatus::otherError);
    EXPECT_FALSE(keychain.write(bytes("three")));
    EXPECT_EQ(keychain.read(), bytes("mine"));

    // With the keychain unavailable the three calls report it in different ways: read() throws
    // Unavailable with the status, while write() and remove() return false. A caller that treated
    // the throw as an empty result would take a locked keychain for a missing session.
    platform->setUnavailable(true);
    try {
        keychain.read();
        FAIL() << "a refused read must not look like an empty keychain";
    } catch (const ZorvaneShareSessionKeychain::Unavailable& error) {
        EXPECT_EQ(error.status(), statusCode(KeychainStatus::unavailable));
        EXPECT_EQ(error.errorDescription(),
                  "Saved sign-in is temporarily unavailable. Unlock your device and try again.");
    }
    EXPECT_FALSE(keychain.write(bytes("three")));
    EXPECT_NO_THROW(keychain.remove());
    EXPECT_FALSE(keychain.remove()) << "a delete the keychain refused is reported";
    platform->setUnavailable(false);

    // Attributes are part of what is stored: the same bytes under other attributes are written.
    const ZorvaneShareSessionKeychain::Attributes here = {{"origin", "https://a.test"}};
    ASSERT_TRUE(keychain.write(bytes("same"), here));
    EXPECT_EQ(keychain.readItem()->attributes, here);
    start = platform->operations().size();
    EXPECT_TRUE(keychain.write(bytes("same"), here));
    EXPECT_EQ(operationsSince(start), std::vector<Operation>{Operation::read});
    const ZorvaneShareSessionKeychain::Attributes there = {{"origin", "https://b.test"}};
    // The bytes are equal and the origin is not. A comparison of the bytes alone would skip this
    // write and leave the item marked with the first origin.
    EXPECT_TRUE(keychain.write(bytes("same"), there));
    EXPECT_EQ(keychain.readItem()->attributes, there);
    EXPECT_TRUE(keychain.remove());
}

// A vault over an in-memory keychain, with a clock and a sign-out file the test controls. The
// vault's initializer uses dataFolder and platform, and members are built in the order of their
// declaration, so the vault has to stay below both.
class SessionVaultTest : public ::testing::Test {
protected:
    static constexpr const char* origin = "https://share.kestrune.test:8443";

    // The vault reads this through its lambda at each call, so assigning to it moves the vault's
    // time without building a new vault.
    Date clockNow = now;
    kestrune::testing::TemporaryDirectory dataFolder;
    std::shared_ptr<InMemoryKeychain> platform = std::make_shared<InMemoryKeychain>();
    ZorvaneShareSessionVault vault{std::make_shared<ZorvaneShareSystemKeychain>(platform), Url::parse(origin),
                                   [this] { return clockNow; }, dataFolder / "sign-out-pending.json"};

    // Reads the item straight from the platform, past the vault, because a load() could itself
    // delete what the test wants to look at. It gives nullopt when the read yields no data.
    std::optional<std::string> payload() const {
        const auto item = platform->read(ZorvaneShareSessionVault::keychainService, ZorvaneShareSessionVault::keychainAccount);
        if (!item.data) return std::nullopt;
        return std::string(item.data->begin(), item.data->end());
    }
    // Deletes first, so the add does not meet an item left by an earlier step. The default
    // attributes name this vault's origin, which leaves the payload text as the thing under test.
    void putPayload(const std::string& text, const KeychainAttributes& attributes = {{"origin", origin}}) {
        platform->deleteItem(ZorvaneShareSessionVault::keychainService, ZorvaneShareSessionVault::keychainAccount);
        platform->add(ZorvaneShareSessionVault::keychainService, ZorvaneShareSessionVault::keychainAccount, bytes(text),
                      attributes);
    }
    bool pendingSignOut() const { return std::filesystem::exists(vault.pendingSignOutFile()); }
};

// The payload holds the value and, if there is one, the expiry. The name, domain, path and secure
// flag are not in it, yet load() returns them; the domain is the origin's host without its port
// 8443. The loaded cookie must again pass the rules for a usable session cookie.
TEST_F(SessionVaultTest, RoundTripKeepsValueAndExpiry) {
    ASSERT_TRUE(vault.save(sessionCookie("session-only")));
    EXPECT_EQ(payload(), R"({"value":"session-only"})");
    EXPECT_EQ(platform->read(ZorvaneShareSessionVault::keychainService, ZorvaneShareSessionVault::keychainAccount).attributes,
              (KeychainAttributes{{"origin", origin}}))
        << "the server is named beside the payload, in the item's attributes";
    auto loaded = vault.load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->name, "__Host-zorvane_session");
    EXPECT_EQ(loaded->value, "session-only");
    EXPECT_EQ(loaded->domain, "share.kestrune.test");
    EXPECT_EQ(loaded->path, "/");
    EXPECT_TRUE(loaded->secure);
    EXPECT_FALSE(loaded->expires);
    EXPECT_TRUE(ZorvaneShareSessionCredentials::isUsableSessionCookie(*loaded, host, clockNow));

    HttpCookie lasting = sessionCookie("for-an-hour");
    lasting.expires = Date{now.secondsSince1970 + 3600};
    ASSERT_TRUE(vault.save(lasting));
    // The expiry is stored in whole seconds: 1800000000 + 3600 = 1800003600. Comparing parsed JSON
    // ignores the order of the keys.
    EXPECT_EQ(nlohmann::json::parse(*payload()),
              nlohmann::json::parse(R"({"expiresAt":1800003600,"value":"for-an-hour"})"));
    // Looks at the raw text for the order: index 0 is the brace, 1 the quote, and 2 the first
    // letter of the first key.
    EXPECT_EQ(payload()->find("expiresAt"), 2u) << "keys are written sorted";
    loaded = vault.load();
    ASSERT_TRUE(loaded && loaded->expires);
    EXPECT_EQ(loaded->expires->secondsSince1970, now.secondsSince1970 + 3600);
}

TEST_F(SessionVaultTest, ExpiredPayloadIsDeletedOnLoad) {
    HttpCookie lasting = sessionCookie("v");
    lasting.expires = Date{now.secondsSince1970 + 60};
    ASSERT_TRUE(vault.save(lasting));
    clockNow = Date{now.secondsSince1970 + 60};  // exactly at expiry counts as expired
    EXPECT_FALSE(vault.load());
    EXPECT_FALSE(payload()) << "the expired item is deleted";
    // After the deletion this is an ordinary miss, not an error.
    EXPECT_FALSE(vault.load());
}

// save() refuses a cookie of another name and leaves the stored one alone. load() gives nothing
// for a payload it cannot decode but, unlike with an expired or foreign item, does not delete it.
TEST_F(SessionVaultTest, ForeignCookiesAndUndecodablePayloadsLoseNothing) {
    ASSERT_TRUE(vault.save(sessionCookie("kept")));
    HttpCookie ceremony = sessionCookie("ceremony");
    ceremony.name = "__Host-zorvane_webauthn";
    EXPECT_FALSE(vault.save(ceremony));
    EXPECT_EQ(vault.load()->value, "kept");

    const auto before = platform->operations().size();
    EXPECT_TRUE(vault.save(sessionCookie("kept")));
    EXPECT_EQ(platform->operations().size(), before + 1) << "saving the same cookie twice writes once (a read only)";

    // The rows are text that is not JSON, a value that is no string, a payload without a value,
    // and an expiry that is no number. Each is stored under the right origin, so it is the
    // decoding that turns it down.
    for (const char* garbage : {"not json", R"({"value":3})", R"({"expiresAt":1})", R"({"value":"x","expiresAt":"soon"})"}) {
        SCOPED_TRACE(garbage);
        putPayload(garbage);
        EXPECT_FALSE(vault.load());
        EXPECT_EQ(payload(), garbage) << "an undecodable item stays until the next save";
    }
    EXPECT_TRUE(vault.save(sessionCookie("fresh")));
    EXPECT_EQ(vault.load()->value, "fresh");
}

// The throw lets a caller tell a locked keychain from a signed-out user. The refused save must not
// damage the item, so the old value is back once the keychain answers.
TEST_F(SessionVaultTest, LockedKeychainThrowsInsteadOfLookingEmpty) {
    ASSERT_TRUE(vault.save(sessionCookie("v")));
    platform->setUnavailable(true);
    EXPECT_THROW(vault.load(), ZorvaneShareSessionKeychain::Unavailable);
    EXPECT_FALSE(vault.save(sessionCookie("w")));
    platform->setUnavailable(false);
    EXPECT_EQ(vault.load()->value, "v");
}

TEST_F(SessionVaultTest, AnItemOfAnotherOriginIsDeletedUnused) {
    const struct {
        const char* name;
        KeychainAttributes attributes;
    } foreign[] = {
        {"saved before items named their server", {}},
        {"another port", {{"origin", "https://share.kestrune.test"}}},
        {"another host", {{"origin", "https://other.kestrune.test:8443"}}},
        {"another scheme", {{"origin", "http://share.kestrune.test:8443"}}},
        {"the origin with a path", {{"origin", std::string(origin) + "/"}}},
    };
    for (const auto& row : foreign) {
        SCOPED_TRACE(row.name);
        putPayload(R"({"value":"theirs"})", row.attributes);
        EXPECT_FALSE(vault.load());
        EXPECT_FALSE(payload()) << "the item was kept";
    }
    // The counterpart to the rows above: a payload of the same shape under the vault's own origin
    // is returned, so it was the attribute that decided.
    putPayload(R"({"value":"ours"})");
    EXPECT_EQ(vault.load()->value, "ours");

    // An item that cannot be deleted now is still never handed out.
    putPayload(R"({"value":"theirs"})", {});
    // Set after putPayload(), whose own delete would otherwise use up the failure. The first
    // load() then returns nothing and leaves the item, and the second one gets its delete through.
    platform->failNext(Operation::deleteItem, KeychainStatus::unavailable);
    EXPECT_FALSE(vault.load());
    EXPECT_TRUE(payload());
    EXPECT_FALSE(vault.load());
    EXPECT_FALSE(payload());
}

// The record names the sessions that were signed out without holding their values as text. load()
// compares the saved session with it, and both item and record stay until the keychain has
// accepted the delete.
TEST_F(SessionVaultTest, APendingSignOutDeletesOnlyTheSessionsItNames) {
    ASSERT_TRUE(vault.save(sessionCookie("signed-out")));
    vault.recordPendingSignOut({"signed-out"});
    vault.recordPendingSignOut({"also-signed-out"});
    struct stat info {};
    // lstat looks at the path itself, not at the target of a link. The mask 0777 keeps the
    // permission bits, and 0600 means that the owner alone may read and write.
    ASSERT_EQ(::lstat(vault.pendingSignOutFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const auto record = kestrune::testing::readFile(vault.pendingSignOutFile());
    const std::string text(record.begin(), record.end());
    EXPECT_EQ(text.find("signed-out"), std::string::npos) << text;
    EXPECT_EQ(nlohmann::json::parse(text)["sessions"].size(), 2u) << "records merge";

    // While the keychain refuses the delete, nothing is restored and the record stays.
    platform->failNext(Operation::deleteItem, KeychainStatus::unavailable);
    EXPECT_FALSE(vault.load());
    EXPECT_TRUE(payload());
    EXPECT_TRUE(pendingSignOut());
    // The forced failure is spent, so this load() gets the delete through, and the record goes
    // along with the item.
    EXPECT_FALSE(vault.load());
    EXPECT_FALSE(payload());
    EXPECT_FALSE(pendingSignOut());

    // A later sign-in's session is not the one that signed out: it stays, and the record goes.
    vault.recordPendingSignOut({"signed-out"});
    ASSERT_TRUE(vault.save(sessionCookie("later")));
    EXPECT_EQ(vault.load()->value, "later");
    EXPECT_FALSE(pendingSignOut());

    // A record that does not read as one counts for whatever session is saved.
    kestrune::testing::writeFile(vault.pendingSignOutFile(), std::string("{\"salt\":"));
    // The text is cut off and names no session, so load() takes the strict way: it deletes
    // "later", which the readable record had spared, and then the broken record is gone too.
    EXPECT_FALSE(vault.load());
    EXPECT_FALSE(payload());
    EXPECT_FALSE(pendingSignOut());
}
