// The sharing model's passkey operations against the real test server: the account's list and
// the last-account record that follows it, revoking, adding (not possible here) and the account
// website.
#include "ShareModelFixture.hpp"

#include "platform/concurrency/CancellationError.hpp"
#include "share-wire/ZorvaneShareError.hpp"
#include "sign-in/ZorvanePasskeyError.hpp"
#include "sign-in/ZorvaneShareLastAccount.hpp"
#include "support/TestGate.hpp"

#include <gmock/gmock.h>

using namespace kestrune;
using namespace kestrune::testing;
using nlohmann::json;

namespace {

// A passkey as the server lists it.
json passkeyRecord(const std::string& id, const std::string& label, bool synced = false) {
    // One flag sets all three backup fields alike, so a test chooses between a synced passkey and
    // a device-bound one with a single argument.
    return {{"id", id},          {"label", label},          {"transports", json::array({"internal"})},
            {"synced", synced}, {"backup_eligible", synced}, {"backup_state", synced}};
}

// Drives the model's passkey calls and compares three places after them: the list the model
// publishes, the passkeys the server holds and the last-account record in the keychain. Tests that
// need an account restore a saved session first, and the completion-style calls go through
// `await`, which turns them into a plain returned error.
class ShareModelPasskeysTest : public ShareModelFixture {
protected:
    // "acct-1" starts with two passkeys in a fixed order that the tests rely on. "acct-3" starts
    // with none, so a test that expects one adds it itself.
    ShareModelPasskeysTest() {
        server.addAccount("acct-3", "");  // the server knows no user name for it
        passkeyRoutes.addPasskey("acct-1", passkeyRecord("pk-1", "Laptop", true));
        passkeyRoutes.addPasskey("acct-1", passkeyRecord("pk-2", "Key"));
    }

    // A model signed in as `accountID`, its completion and overview done.
    std::unique_ptr<ShareViewModel> connected(const std::string& accountID) {
        // The session has to be stored before the model restores, since that is where the
        // signed-in account comes from.
        saveSession(accountID);
        auto model = makeModel();
        restoreAndWait(*model, 0);
        return model;
    }

    // Runs one completion-style call to its end; the error it delivered, or null.
    std::exception_ptr await(const std::function<void(ShareViewModel::Completion)>& call) {
        // The outer optional tells "not called yet" from "called with a null error", which is how
        // success arrives.
        std::optional<std::exception_ptr> outcome;
        call([&](std::exception_ptr error) { outcome = error; });
        // Through the client's back-off between attempts, if any.
        EXPECT_TRUE(waitAdvancing([&] { return outcome.has_value(); }));
        // A timeout also gives null here, but the expectation above has already failed the test by
        // then.
        return outcome.value_or(nullptr);
    }

    // Both overloads keep the order of their input, so comparing the results checks the order as
    // well as the members.
    static std::vector<std::string> ids(const std::vector<ZorvanePasskeySummary>& passkeys) {
        std::vector<std::string> result;
        for (const auto& passkey : passkeys) result.push_back(passkey.id);
        return result;
    }
    static std::vector<std::string> ids(const std::vector<json>& passkeys) {
        std::vector<std::string> result;
        // A record without an "id" gives an empty string instead of throwing, so it shows up as a
        // mismatch in the comparison.
        for (const auto& passkey : passkeys) result.push_back(passkey.value("id", ""));
        return result;
    }

    std::optional<ZorvaneShareLastAccount> record() {
        auto stored = ZorvaneShareLastAccount::load(recordKeychain);
        // The time of saving differs from run to run. Setting it to 0 lets whole records be
        // compared, and the expected ones carry 0 for the same reason.
        if (stored) stored->updatedAt = 0;
        return stored;
    }

    std::size_t requestsTo(std::string_view method, std::string_view path) {
        return server.http().requestsTo(method, path).size();
    }
};

TEST_F(ShareModelPasskeysTest, ALoadPublishesTheServersListAndTheRecordFollowsIt) {
    auto model = connected("acct-1");
    // The list is already there after the restore, before the test asks for a load itself.
    ASSERT_EQ(ids(model->passkeys()), (std::vector<std::string>{"pk-1", "pk-2"}));

    // Added on the website meanwhile: a reload shows it, in the server's order.
    passkeyRoutes.addPasskey("acct-1", passkeyRecord("pk-3", "Phone"));
    EXPECT_EQ(await([&](auto done) { model->loadPasskeys(done); }), nullptr);
    EXPECT_EQ(ids(model->passkeys()), (std::vector<std::string>{"pk-1", "pk-2", "pk-3"}));
    EXPECT_EQ(record(), (ZorvaneShareLastAccount{"acct-1", "Ada", true, 0}));

    // Revoking one removes the server's record and the row; the others keep their order.
    const ZorvanePasskeySummary second = model->passkeys()[1];
    // `second` is a copy taken before the call, because the revoke changes the list it came from.
    EXPECT_EQ(await([&](auto done) { model->revokePasskey(second, done); }), nullptr);
    EXPECT_EQ(ids(passkeyRoutes.passkeys("acct-1")), (std::vector<std::string>{"pk-1", "pk-3"}));
    EXPECT_EQ(ids(model->passkeys()), (std::vector<std::string>{"pk-1", "pk-3"}));

    // Revoking the last ones: the record learns the account has none left.
    for (const auto& passkey : std::vector<ZorvanePasskeySummary>(model->passkeys())) {
        // The loop walks a copy of the list: the revokes remove rows from the published one, which
        // must not change under the iteration.
        EXPECT_EQ(await([&](auto done) { model->revokePasskey(passkey, done); }), nullptr);
    }
    EXPECT_TRUE(model->passkeys().empty());
    EXPECT_TRUE(passkeyRoutes.passkeys("acct-1").empty());
    // The record itself stays when the list becomes empty; its passkey flag turns false and the
    // account and name are kept.
    EXPECT_EQ(record(), (ZorvaneShareLastAccount{"acct-1", "Ada", false, 0}));
    // These operations publish no status or error of their own.
    EXPECT_EQ(model->statusMessage(), "Connected");
    EXPECT_EQ(model->errorMessage(), std::nullopt);
}

TEST_F(ShareModelPasskeysTest, TheRecordsUserNameComesFromTheModelElseTheSameAccountsRecordElseTheID) {
    struct Row {
        std::string name;
        std::string accountID;
        // Empty means that the test stores no record of its own for the row.
        std::optional<ZorvaneShareLastAccount> before;  // stored when the load runs
        std::string username;
    };
    // The rows go down the order of preference. "Ada" from the model beats the stored "Old name";
    // without a model name "Trinity" is taken, because its record has the same account ID; "Nine"
    // belongs to "acct-9" and is passed over, which leaves the ID "acct-3".
    const Row rows[] = {
        {"the model knows the name", "acct-1", ZorvaneShareLastAccount{"acct-1", "Old name", false, 1}, "Ada"},
        {"no name, the record is this account's", "acct-3", ZorvaneShareLastAccount{"acct-3", "Trinity", false, 1},
         "Trinity"},
        {"no name, the record is another account's", "acct-3", ZorvaneShareLastAccount{"acct-9", "Nine", true, 1},
         "acct-3"},
        {"no name, no record", "acct-3", std::nullopt, "acct-3"},
    };
    // Without a passkey on "acct-3" the loads would record false, while the check at the end of
    // the loop expects true for both accounts.
    passkeyRoutes.addPasskey("acct-3", passkeyRecord("pk-9", ""));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Removes what the row before left, so that its name cannot be picked up by this one.
        recordKeychain.deleteItem(std::string(ZorvaneShareLastAccount::keychainService),
                                  std::string(ZorvaneShareLastAccount::keychainAccount));
        auto model = connected(row.accountID);
        if (row.before) {
            // Saved after the model has connected, so nothing the sign-in does to the record can
            // replace it before the load being tested.
            ZorvaneShareLastAccount::save(recordKeychain, row.before->accountID, row.before->username,
                                          row.before->hasPasskey, Date{1});
        }
        EXPECT_EQ(await([&](auto done) { model->loadPasskeys(done); }), nullptr);
        EXPECT_EQ(record(), (ZorvaneShareLastAccount{row.accountID, row.username, true, 0}));
    }
}

TEST_F(ShareModelPasskeysTest, FailuresChangeNeitherTheListNorTheRecord) {
    auto model = connected("acct-1");
    const auto listBefore = model->passkeys();
    // The stored record disagrees with the server on purpose. A failed call that still wrote it
    // would turn "Kept" and false into "Ada" and true, and the comparison would show it.
    ZorvaneShareLastAccount::save(recordKeychain, "acct-1", "Kept", false, Date{5});
    const auto recordBefore = record();
    const ZorvanePasskeySummary first = model->passkeys()[0];
    ZorvanePasskeySummary unknown;
    // The server holds "pk-1" and "pk-2" for this account, so a revoke of this ID is answered with
    // its own 404, without a script.
    unknown.id = "pk-gone";

    struct Row {
        std::string name;
        std::function<void()> arrange;
        std::function<void(ShareViewModel::Completion)> call;
        std::string text;
    };
    const Row rows[] = {
        {"the list answers 500",
         [&] { server.http().script("GET", "/api/account/passkeys", {TestFault::answer(500, "{}")}, true); },
         [&](auto done) { model->loadPasskeys(done); }, "HTTP 500"},
        {"the revoke answers 500",
         [&] { server.http().script("POST", "/api/account/passkeys/pk-1/revoke", {TestFault::answer(500, "{}")}, true); },
         [&](auto done) { model->revokePasskey(first, done); }, "HTTP 500"},
        {"the server has no such passkey", [] {}, [&](auto done) { model->revokePasskey(unknown, done); }, "404"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Otherwise the scripted 500 of one row could answer a request of the next.
        server.http().clearScripts();
        row.arrange();
        const std::exception_ptr error = await(row.call);
        ASSERT_NE(error, nullptr);
        // A substring is enough here, since the rows name just the part of the message that tells
        // the failures apart.
        EXPECT_THAT(shareErrorText(error), ::testing::HasSubstr(row.text));
        EXPECT_EQ(model->passkeys(), listBefore);
        EXPECT_EQ(record(), recordBefore);
        // A failed passkey call ends with its error; it does not sign the window out.
        EXPECT_TRUE(model->isConnected());
    }
    // Neither the refused revoke nor the one for an unknown ID took anything from the server.
    EXPECT_EQ(ids(passkeyRoutes.passkeys("acct-1")), (std::vector<std::string>{"pk-1", "pk-2"}));
}

TEST_F(ShareModelPasskeysTest, SignedOutEveryOperationFailsBeforeAnyRequest) {
    auto model = makeModel();
    ZorvanePasskeySummary passkey;
    passkey.id = "pk-1";
    // The text is taken from the error itself, so the test checks which error comes and not its
    // wording.
    const std::string notSignedIn = ZorvaneShareError::notAuthenticated().errorDescription();
    EXPECT_EQ(shareErrorText(await([&](auto done) { model->loadPasskeys(done); })), notSignedIn);
    EXPECT_EQ(shareErrorText(await([&](auto done) { model->revokePasskey(passkey, done); })), notSignedIn);
    // `addPasskey` delivers a result with a value or an error, which `await` cannot take, so the
    // answer is collected by hand.
    std::optional<ShareResult<ZorvanePasskeySummary>> added;
    model->addPasskey([&](ShareResult<ZorvanePasskeySummary> result) { added = std::move(result); });
    ASSERT_TRUE(waitFor([&] { return added.has_value(); }));
    EXPECT_FALSE(added->value);
    EXPECT_EQ(shareErrorText(added->error), notSignedIn);
    // The log was not cleared before, so this also covers the making of the model.
    EXPECT_TRUE(server.http().requests().empty());
    EXPECT_EQ(ids(passkeyRoutes.passkeys("acct-1")), (std::vector<std::string>{"pk-1", "pk-2"}));
}

TEST_F(ShareModelPasskeysTest, AddingFailsAsUnsupportedWithoutAskingTheServer) {
    auto model = connected("acct-1");
    const auto listBefore = model->passkeys();
    std::optional<ShareResult<ZorvanePasskeySummary>> added;
    model->addPasskey([&](ShareResult<ZorvanePasskeySummary> result) { added = std::move(result); });
    ASSERT_TRUE(waitFor([&] { return added.has_value(); }));
    EXPECT_FALSE(added->value);
    try {
        // Just the passkey error is caught below. Another exception type would leave the test body
        // and be reported as a failure.
        std::rethrow_exception(added->error);
    } catch (const ZorvanePasskeyError& error) {
        EXPECT_EQ(error.kind(), ZorvanePasskeyError::Kind::unsupported);
        EXPECT_EQ(error.errorDescription(), "This system or browser does not support passkeys.");
    }
    EXPECT_EQ(requestsTo("POST", "/api/auth/passkey/register/begin"), 0u);
    // Together with the request count this shows that no registration was begun, so none is left
    // open on the server.
    EXPECT_EQ(passkeyRoutes.openCeremonies(), 0u);
    EXPECT_EQ(model->passkeys(), listBefore);
}

TEST_F(ShareModelPasskeysTest, AListThatArrivesAfterASignOutIsDropped) {
    auto model = connected("acct-1");
    const auto gate = server.http().makeGate();
    // Scripted after the restore, which loads the list too; set earlier, the hold would catch that
    // load instead.
    server.http().script("GET", "/api/account/passkeys", {TestFault::hold(gate)});
    std::optional<std::exception_ptr> outcome;
    model->loadPasskeys([&](std::exception_ptr error) { outcome = error; });
    // The request has to be at the server before the reset, so that the sign-out really meets a
    // load under way.
    ASSERT_TRUE(gate->waitForArrivals(1));
    model->resetToSignedOut();
    gate->release();
    ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }));
    ASSERT_NE(*outcome, nullptr);
    EXPECT_THROW(std::rethrow_exception(*outcome), CancellationError);
    // The reset empties the list, and the answer released after it must not fill it again with the
    // old account's passkeys.
    EXPECT_TRUE(model->passkeys().empty());
}

TEST_F(ShareModelPasskeysTest, TheAccountWebsiteOpensInTheBrowserAlsoWhileSignedOut) {
    auto model = makeModel();
    browser.handles = false;  // a desktop without a browser: nothing is reported
    model->openAccountWebsite();
    const std::string expected = server.origin().origin() + "/account";
    // The call reports nothing back, so the test waits for the address to appear at the browser.
    ASSERT_TRUE(waitFor([&] { return browser.opened().size() == 1; }));
    EXPECT_EQ(browser.opened(), (std::vector<std::string>{expected}));
    EXPECT_FALSE(model->isConnected());
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    // The address is built from the server's origin without asking the server, which is why this
    // works with no session.
    EXPECT_TRUE(server.http().requests().empty());
}

}  // namespace
