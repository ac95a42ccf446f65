// The last-account record in a real (in-memory) keychain: trimming, the length bounds counted in
// characters a reader sees, refused saves that keep the old record, and stored items that are
// not records.
#include "platform/keychain/InMemoryKeychain.hpp"
#include "sign-in/ZorvaneShareLastAccount.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

using namespace kestrune;

namespace {

// These tests save and load the last-account record through an InMemoryKeychain and compare whole
// records. Table tests give each row a keychain of its own, so no item or armed fault carries over
// to the next. Rows about refusal first save an old record, then attempt a second save, and load
// must return the new record or the old one, never a blend. Loading is also tried on hand-written
// JSON that save did not produce.
std::string repeat(const std::string& piece, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += piece;
    return text;
}

// Puts JSON under the service and account names the record uses, bypassing save and its checks.
// The delete comes first so that add finds no item there. A failed ASSERT returns from this helper
// only; the calling loop goes on.
void storeRaw(InMemoryKeychain& keychain, const std::string& json) {
    keychain.deleteItem(std::string(ZorvaneShareLastAccount::keychainService),
                        std::string(ZorvaneShareLastAccount::keychainAccount));
    const std::vector<std::uint8_t> data(json.begin(), json.end());
    ASSERT_EQ(keychain.add(std::string(ZorvaneShareLastAccount::keychainService),
                           std::string(ZorvaneShareLastAccount::keychainAccount), data),
              KeychainStatus::success);
}

TEST(LastAccountTest, SavesTrimmedRecordAndLoadsItBack) {
    InMemoryKeychain keychain;
    // Spaces, the tab and the newline around both texts are dropped, so " acct-1\t" is kept as
    // "acct-1". The time ends in .25, which a double holds exactly, so the equality below needs no
    // tolerance.
    const auto saved = ZorvaneShareLastAccount::save(keychain, " acct-1\t", "  Ada\n", true, Date{1700000000.25});
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, (ZorvaneShareLastAccount{"acct-1", "Ada", true, 1700000000.25}));
    EXPECT_EQ(ZorvaneShareLastAccount::load(keychain), saved);
    // A second save replaces the one item.
    ZorvaneShareLastAccount::save(keychain, "acct-2", "Bo", false, Date{5});
    EXPECT_EQ(keychain.itemCount(), 1u);
    EXPECT_EQ(ZorvaneShareLastAccount::load(keychain), (ZorvaneShareLastAccount{"acct-2", "Bo", false, 5}));
}

TEST(LastAccountTest, BoundsCountCharactersAndRefusedSavesKeepTheRecord) {
    // Three emoji of 4 bytes joined by two 3-byte joiners: 18 bytes and 5 code points, read as one
    // character. Repeated 64 times it is 1152 bytes and must still be accepted, so a bound on
    // bytes or code points would fail its row.
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // one character
    struct Row {
        std::string accountID;
        std::string username;
        bool stored;
    };
    const Row rows[] = {
        {repeat("a", 128), "Ada", true},   {repeat("a", 129), "Ada", false},
        {"acct", repeat("n", 64), true},   {"acct", repeat("n", 65), false},
        {"acct", repeat(family, 64), true}, {"acct", repeat("\xC3\xA9", 65), false},
        {"   ", "Ada", false},             {"acct", " \n ", false},
        {"acct", "\xFF\xFE", false},  // not UTF-8: no JSON form
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.accountID.substr(0, 20) + " / " + row.username.substr(0, 20));
        InMemoryKeychain keychain;
        // The old record differs from the refused one in every field, so even a partial overwrite
        // would show in the load below.
        const auto before = ZorvaneShareLastAccount::save(keychain, "old", "Old", true, Date{1});
        ASSERT_TRUE(before);
        const auto result = ZorvaneShareLastAccount::save(keychain, row.accountID, row.username, false, Date{2});
        EXPECT_EQ(result.has_value(), row.stored);
        EXPECT_EQ(ZorvaneShareLastAccount::load(keychain), row.stored ? result : before);
    }
}

TEST(LastAccountTest, AKeychainThatFailsKeepsTheRecordStoredBefore) {
    using Operation = InMemoryKeychain::Operation;
    struct Row {
        std::string name;
        bool recordBefore;
        std::function<void(InMemoryKeychain&)> arrange;
        bool stored;
    };
    // Each arrange step scripts what the second save meets. An update answering itemNotFound sends
    // save on to add; in the row about another process the old item is still there, yet the save
    // must succeed and leave one item.
    const Row rows[] = {
        {"locked at the replacement", true,
         [](InMemoryKeychain& k) { k.failNext(Operation::update, KeychainStatus::unavailable); }, false},
        {"refused replacement", true,
         [](InMemoryKeychain& k) { k.failNext(Operation::update, KeychainStatus::otherError); }, false},
        {"the item is gone and the add is refused", true,
         [](InMemoryKeychain& k) {
             k.failNext(Operation::update, KeychainStatus::itemNotFound);
             k.failNext(Operation::add, KeychainStatus::unavailable);
         },
         false},
        {"locked throughout", true, [](InMemoryKeychain& k) { k.setUnavailable(true); }, false},
        {"first record, add refused", false,
         [](InMemoryKeychain& k) { k.failNext(Operation::add, KeychainStatus::otherError); }, false},
        {"another process added one meanwhile", true,
         [](InMemoryKeychain& k) { k.failNext(Operation::update, KeychainStatus::itemNotFound); }, true},
        {"first record", false, [](InMemoryKeychain&) {}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        InMemoryKeychain keychain;
        std::optional<ZorvaneShareLastAccount> before;
        if (row.recordBefore) {
            before = ZorvaneShareLastAccount::save(keychain, "old", "Old", true, Date{1});
            ASSERT_TRUE(before);
        }
        // Faults are armed after the setup save, so they strike the save under test.
        row.arrange(keychain);
        const auto result = ZorvaneShareLastAccount::save(keychain, "acct-2", "Bo", false, Date{2});
        // Lifts the lock of the "locked throughout" row, so that the load can show what is stored.
        keychain.setUnavailable(false);
        EXPECT_EQ(result.has_value(), row.stored);
        EXPECT_EQ(ZorvaneShareLastAccount::load(keychain), row.stored ? result : before);
        // At most one, not exactly one: a refused first record leaves none.
        EXPECT_LE(keychain.itemCount(), 1u);
    }
}

TEST(LastAccountTest, ItemsThatAreNoRecordLoadAsNothing) {
    struct Row {
        std::string json;
        std::optional<ZorvaneShareLastAccount> expected;
    };
    // The first row shows that load trims too. The others fail on a missing key, a wrong type, an
    // empty account ID, a top-level array and text that is not JSON; none may throw or give a
    // partly filled record.
    const Row rows[] = {
        {R"({"accountID":" a ","username":" u\n","hasPasskey":true,"updatedAt":12.5})",
         ZorvaneShareLastAccount{"a", "u", true, 12.5}},
        {R"({"accountID":"a","username":"u","updatedAt":1})", std::nullopt},
        {R"({"accountID":"a","username":"u","hasPasskey":true,"updatedAt":"1"})", std::nullopt},
        {R"({"accountID":"a","username":"u","hasPasskey":1,"updatedAt":1})", std::nullopt},
        {R"({"accountID":"","username":"u","hasPasskey":true,"updatedAt":1})", std::nullopt},
        {R"(["a"])", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.json);
        InMemoryKeychain keychain;
        storeRaw(keychain, row.json);
        EXPECT_EQ(ZorvaneShareLastAccount::load(keychain), row.expected);
    }
    InMemoryKeychain empty;
    EXPECT_FALSE(ZorvaneShareLastAccount::load(empty));
    empty.setUnavailable(true);
    EXPECT_FALSE(ZorvaneShareLastAccount::save(empty, "a", "u", false));
}

}  // namespace
