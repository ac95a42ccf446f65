/*
 * Holds every keychain to one shared contract: the in-memory one always, the libsecret one where a
 * Secret Service answers. The contract is a single sequence in which each step relies on the items
 * left by the steps before, so it needs a service name with nothing stored under it, and it
 * deletes what it adds. The in-memory keychain is further tested for scripted statuses, outages
 * and its log of operations. How libsecret behaves with no service is tested in child processes,
 * because that takes a different session bus.
 */
#include "platform/crypto/Uuid.hpp"
#include "platform/keychain/InMemoryKeychain.hpp"
#include "platform/keychain/LibsecretKeychain.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace kestrune;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Operation = InMemoryKeychain::Operation;

// What every keychain must do for generic-password items, whatever stores them.
void expectGenericPasswordSemantics(Keychain& keychain, const std::string& service) {
    // The service must hold no items on entry. The steps run in order on this account and on
    // "other-account", and both are gone at the end, which lets the in-memory test check for a
    // count of zero.
    const std::string account = "__Host-zorvane_session";
    // Contains a zero byte and bytes that are not valid UTF-8. A store that handled the secret as
    // a C string would return only the first five bytes.
    const Bytes first = {'{', '"', 'v', '"', '}', 0x00, 0xFF, 0x80};
    const Bytes second = {'n', 'e', 'w'};

    EXPECT_EQ(keychain.read(service, account).status, KeychainStatus::itemNotFound);
    EXPECT_EQ(keychain.update(service, account, second), KeychainStatus::itemNotFound);
    EXPECT_EQ(keychain.read(service, account).status, KeychainStatus::itemNotFound) << "update creates nothing";
    EXPECT_EQ(keychain.deleteItem(service, account), KeychainStatus::itemNotFound);

    // add and update don't stand in for each other: add refuses an existing item, update refuses a
    // missing one. A caller that wants to store in either case has to combine the two.
    EXPECT_EQ(keychain.add(service, account, first), KeychainStatus::success);
    EXPECT_EQ(keychain.add(service, account, second), KeychainStatus::duplicateItem);
    auto stored = keychain.read(service, account);
    EXPECT_EQ(stored.status, KeychainStatus::success);
    EXPECT_EQ(stored.data, first) << "a refused add leaves the item as it was; binary data survives";

    EXPECT_EQ(keychain.update(service, account, second), KeychainStatus::success);
    EXPECT_EQ(keychain.read(service, account).data, second);

    // Items are told apart by service and account.
    EXPECT_EQ(keychain.read(service, "other-account").status, KeychainStatus::itemNotFound);
    // From here two items share the service, so the update and delete checks below also show that
    // the neighbour is left alone.
    EXPECT_EQ(keychain.add(service, "other-account", first), KeychainStatus::success);
    EXPECT_EQ(keychain.read(service + ".other", account).status, KeychainStatus::itemNotFound);
    EXPECT_EQ(keychain.read(service, account).data, second);

    EXPECT_EQ(keychain.deleteItem(service, account), KeychainStatus::success);
    EXPECT_EQ(keychain.read(service, account).status, KeychainStatus::itemNotFound);
    EXPECT_EQ(keychain.deleteItem(service, account), KeychainStatus::itemNotFound);
    EXPECT_EQ(keychain.read(service, "other-account").data, first);
    EXPECT_EQ(keychain.deleteItem(service, "other-account"), KeychainStatus::success);

    EXPECT_EQ(keychain.add(service, account, Bytes{}), KeychainStatus::success);
    EXPECT_EQ(keychain.read(service, account).data, Bytes{}) << "empty data is data too";
    // This success proves that the empty item was really stored, since deleting a missing one
    // answers itemNotFound, as checked above.
    EXPECT_EQ(keychain.deleteItem(service, account), KeychainStatus::success);

    // Extra attributes travel with the item; an update replaces them with its own (none included).
    const KeychainAttributes here = {{"origin", "https://share.kestrune.test"}};
    const KeychainAttributes there = {{"origin", "https://other.test:8443"}, {"kind", "session"}};
    EXPECT_EQ(keychain.add(service, account, first, here), KeychainStatus::success);
    // Both the data and the attributes differ from the stored ones, so the next checks would
    // notice if a refused add had changed either.
    EXPECT_EQ(keychain.add(service, account, second, there), KeychainStatus::duplicateItem);
    stored = keychain.read(service, account);
    EXPECT_EQ(stored.data, first);
    EXPECT_EQ(stored.attributes, here);
    EXPECT_EQ(keychain.update(service, account, second, there), KeychainStatus::success);
    stored = keychain.read(service, account);
    EXPECT_EQ(stored.data, second);
    EXPECT_EQ(stored.attributes, there);
    EXPECT_EQ(keychain.update(service, account, first), KeychainStatus::success);
    stored = keychain.read(service, account);
    EXPECT_EQ(stored.data, first);
    EXPECT_EQ(stored.attributes, KeychainAttributes{}) << "the update's attributes replace the old ones";
    // Puts attributes back on the item first, so that the delete has to find it by service and
    // account alone, without being told the attributes.
    EXPECT_EQ(keychain.update(service, account, second, here), KeychainStatus::success);
    EXPECT_EQ(keychain.deleteItem(service, account), KeychainStatus::success) << "an item with attributes is found by name";
    EXPECT_EQ(keychain.read(service, account).status, KeychainStatus::itemNotFound);

    // Names that would collide with the item's own or the store's are refused; nothing is stored.
    for (const KeychainAttributes& refused : {KeychainAttributes{{"service", "x"}}, KeychainAttributes{{"account", "x"}},
                                              KeychainAttributes{{"xdg:schema", "x"}}, KeychainAttributes{{"", "x"}},
                                              KeychainAttributes{{"Origin", "x"}}}) {
        SCOPED_TRACE(refused.begin()->first);
        // No item exists at this point, so the refusal can't be mistaken for duplicateItem.
        // "Origin" is refused although "origin" was accepted above: capital letters are not
        // allowed in a name. "xdg:schema" is the attribute under which libsecret keeps the schema
        // name.
        EXPECT_EQ(keychain.add(service, account, first, refused), KeychainStatus::otherError);
        EXPECT_EQ(keychain.read(service, account).status, KeychainStatus::itemNotFound);
    }
}

}  // namespace

TEST(Keychain, StatusCodesMatchThePlatformKeychain) {
    EXPECT_EQ(statusCode(KeychainStatus::success), 0);
    // These are the OSStatus values of the Security framework: errSecItemNotFound here,
    // errSecDuplicateItem for -25299 and errSecNotAvailable for -25291. Code that compares or logs
    // the numbers depends on them staying as they are.
    EXPECT_EQ(statusCode(KeychainStatus::itemNotFound), -25300);
    EXPECT_EQ(statusCode(KeychainStatus::duplicateItem), -25299);
    EXPECT_EQ(toString(KeychainStatus::unavailable), "unavailable");
    EXPECT_EQ(statusCode(KeychainStatus::noService), -25291);
    EXPECT_EQ(toString(KeychainStatus::noService), "noService");
}

TEST(InMemoryKeychain, BehavesAsAKeychain) {
    InMemoryKeychain keychain;
    expectGenericPasswordSemantics(keychain, "ostrelle.kestrune.ios.zorvane-share");
    // The contract deletes each item it adds, so anything left would mean that a delete reported
    // success without removing its item.
    EXPECT_EQ(keychain.itemCount(), 0u);
}

TEST(InMemoryKeychain, ScriptsStatusesAndRecordsOperations) {
    InMemoryKeychain keychain;
    const Bytes data = {1, 2, 3};
    ASSERT_EQ(keychain.add("s", "a", data), KeychainStatus::success);

    // Both statuses contradict the real state: the item "s"/"a" exists and "a2" does not. The
    // answers below can therefore come only from the script, and the reads after them show that
    // neither call touched the items.
    keychain.failNext(Operation::update, KeychainStatus::itemNotFound);
    keychain.failNext(Operation::add, KeychainStatus::duplicateItem);
    EXPECT_EQ(keychain.update("s", "a", Bytes{9}), KeychainStatus::itemNotFound);
    EXPECT_EQ(keychain.add("s", "a2", Bytes{9}), KeychainStatus::duplicateItem);
    EXPECT_EQ(keychain.read("s", "a").data, data) << "a scripted status changes nothing";
    EXPECT_EQ(keychain.read("s", "a2").status, KeychainStatus::itemNotFound);

    // An outage hides the items without dropping them: after it ends, the first item is read back
    // with its old data, so neither the refused update nor the refused delete took effect.
    keychain.setUnavailable(true);
    EXPECT_EQ(keychain.read("s", "a").status, KeychainStatus::unavailable);
    EXPECT_EQ(keychain.update("s", "a", Bytes{9}), KeychainStatus::unavailable);
    EXPECT_EQ(keychain.deleteItem("s", "a"), KeychainStatus::unavailable);
    keychain.setUnavailable(false);
    EXPECT_EQ(keychain.read("s", "a").data, data);

    // No service at all: nothing answers, and the items are back with the service.
    keychain.setNoService(true);
    EXPECT_EQ(keychain.read("s", "a").status, KeychainStatus::noService);
    EXPECT_EQ(keychain.add("s", "b", Bytes{9}), KeychainStatus::noService);
    keychain.setNoService(false);
    EXPECT_EQ(keychain.read("s", "a").data, data);
    // The add made while there was no service was not kept for later.
    EXPECT_EQ(keychain.read("s", "b").status, KeychainStatus::itemNotFound);

    // Refused calls are logged like successful ones, in call order; the switches and failNext
    // leave no entry. A keychain call added anywhere above has to be added here too.
    const std::vector<Operation> expected = {Operation::add,  Operation::update, Operation::add,
                                             Operation::read, Operation::read,   Operation::read,
                                             Operation::update, Operation::deleteItem, Operation::read,
                                             Operation::read, Operation::add,    Operation::read,
                                             Operation::read};
    EXPECT_EQ(keychain.operations(), expected);
}

// The real Secret Service: skipped where none answers, unless KESTRUNE_REQUIRE_SECRET_SERVICE=1
// (CI runs this inside its own D-Bus session with gnome-keyring).
TEST(LibsecretKeychain, BehavesAsAKeychainOnARealSecretService) {
    LibsecretKeychain keychain;
    // A random service name keeps this run apart from items that an earlier or parallel run left
    // in the same real keyring.
    const std::string service = "kestrune.test." + Uuid::random().toString();
    // A read stores nothing, so it can find out whether a service answers without leaving a trace.
    // With a working service the answer is itemNotFound; any status other than that and the two
    // below fails the test instead of skipping it.
    const auto probe = keychain.read(service, "probe");
    if (probe.status == KeychainStatus::noService || probe.status == KeychainStatus::unavailable) {
        const char* required = std::getenv("KESTRUNE_REQUIRE_SECRET_SERVICE");
        // Only the exact value "1" turns the skip into a failure; unset or any other value still
        // skips.
        if (required != nullptr && std::string(required) == "1") {
            FAIL() << "no Secret Service answered, but KESTRUNE_REQUIRE_SECRET_SERVICE=1";
        }
        GTEST_SKIP() << "no Secret Service answers here";
    }
    ASSERT_EQ(probe.status, KeychainStatus::itemNotFound);
    expectGenericPasswordSemantics(keychain, service);

    // Another schema never sees these items.
    ASSERT_EQ(keychain.add(service, "a", Bytes{1}), KeychainStatus::success);
    // Uses the same service and account as the item just added, so only the schema can keep the
    // two apart.
    LibsecretKeychain otherSchema("ostrelle.kestrune.TestOtherSchema");
    EXPECT_EQ(otherSchema.read(service, "a").status, KeychainStatus::itemNotFound);
    // The contract has already cleaned up after itself, but this item was added outside it and
    // would otherwise stay in the real keyring.
    EXPECT_EQ(keychain.deleteItem(service, "a"), KeychainStatus::success);
}

TEST(LibsecretKeychain, ReportsNoServiceWithoutABusOrASecretServiceOnIt) {
    // Each in a child process of its own, so no bus connection of this process is reused.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Folds the four results into one value, because a child process can report back only through
    // its exit code. The first operation with another status ends the chain.
    const auto everyOperationAnswersNoService = [] {
        LibsecretKeychain keychain;
        const Bytes data = {1};
        return keychain.read("kestrune.test", "a").status == KeychainStatus::noService &&
               keychain.add("kestrune.test", "a", data) == KeychainStatus::noService &&
               keychain.update("kestrune.test", "a", data) == KeychainStatus::noService &&
               keychain.deleteItem("kestrune.test", "a") == KeychainStatus::noService;
    };
    // The threadsafe style starts the test program anew for each child, and the environment
    // changes stay inside it. The first child gets a bus address that leads nowhere; the second
    // starts a private bus, whose address g_test_dbus_up puts into the environment. Exit code 0
    // means that all four operations answered noService, 1 that one did not, and 2 that the
    // private bus has no address. The empty pattern accepts whatever is written to stderr.
    EXPECT_EXIT(
        {
            ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kestrune-no-bus", 1);
            ::unsetenv("DISPLAY");
            std::_Exit(everyOperationAnswersNoService() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // A session bus of its own that knows no services, as on a desktop without a keyring.
    EXPECT_EXIT(
        {
            GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
            g_test_dbus_up(bus);
            if (g_test_dbus_get_bus_address(bus) == nullptr) std::_Exit(2);
            const bool noService = everyOperationAnswersNoService();
            g_test_dbus_down(bus);
            std::_Exit(noService ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
