// The sharing model's passkey sign-in, end to end: the real web passkey client, the callback
// router, a test browser that loads the server's passkey page over real HTTPS, and the real test
// server with its codes and sessions.
#include "ShareModelFixture.hpp"

#include "platform/concurrency/CancellationError.hpp"
#include "share-model/ui/ShareOperationStatus.hpp"
#include "sign-in/WebPasskeyCallbackRouter.hpp"
#include "sign-in/ZorvanePasskeyError.hpp"
#include "sign-in/ZorvaneShareLastAccount.hpp"
#include "sign-in/ZorvaneWebPasskeyLoginClient.hpp"
#include "support/ErrorChecks.hpp"
#include "support/TestSystemBrowser.hpp"
#include "support/ZorvanePasskeyLoginRoutes.hpp"

using namespace kestrune;
using namespace kestrune::testing;

namespace {

// Runs the model's passkey sign-in from its first status to its end and checks what the window
// shows afterwards. Test bodies build a model, start the sign-in with a `Run` that collects the
// statuses and the final error, and wait until the completion has run and the model has no work
// left. The test browser takes the page the client opens and brings the answer back through the
// shared callback router, while its mode decides whether an answer comes. Gates hold a server
// answer or an operation, so that a sign-out or a second start lands at a known moment.
class ShareModelPasskeySignInTest : public ShareModelFixture {
protected:
    // The body runs after the members below are built, so `testBrowser` exists when its address is
    // handed on. The single space added here is the one the successful sign-in counts later.
    ShareModelPasskeySignInTest() {
        libraries.addSpace("acct-1", "s-trips", "Trips", "owner");
        loginRoutes.approve("acct-1");
        browser.handOnTo(&testBrowser);
    }
    // `testBrowser` is destroyed before the inherited `browser`, so the pointer to it has to be
    // taken back first.
    ~ShareModelPasskeySignInTest() override { browser.handOnTo(nullptr); }

    // `outcome` has three states: empty while the completion has not run, a null pointer when it
    // ended without an error, and an exception when it failed. Tests therefore check `has_value()`
    // before they look inside.
    struct Run {
        std::optional<std::exception_ptr> outcome;
        std::vector<std::string> statuses;
    };
    // Starts the passkey sign-in of `model`, recording its statuses into `run`.
    void start(ShareViewModel& model, Run& run) {
        // Connected before the sign-in starts, so the opening status is recorded too. The model is
        // the connection's context, which ends the connection with the model; `run` is held by
        // reference and must outlive the callbacks.
        QObject::connect(model.operationStatus(), &ShareOperationStatus::statusMessageChanged, &model,
                         [&] { run.statuses.push_back(model.statusMessage()); });
        model.signInWithPasskey([&](std::exception_ptr error) { run.outcome = error; });
    }
    // Waits for both conditions, because a completion that has run does not by itself show that
    // the model's work has ended, and the tests read the settled state right after this.
    bool finished(ShareViewModel& model, Run& run) {
        return waitAdvancing([&] { return run.outcome.has_value() && !model.hasRunningWork(); });
    }
    static std::optional<ZorvanePasskeyError::Kind> passkeyKind(const std::exception_ptr& error) {
        return thrownKind<ZorvanePasskeyError>(error);
    }

    ZorvanePasskeyLoginRoutes loginRoutes{server};
    TestSystemBrowser testBrowser{server.sessionConfiguration(), WebPasskeyCallbackRouter::shared()};
};

TEST_F(ShareModelPasskeySignInTest, APasskeyInTheBrowserSignsTheWindowIn) {
    auto model = makeModel();
    Run run;
    start(*model, run);
    // Checked without waiting: the sign-in has to claim the model before `start` returns, or a
    // second operation could slip in.
    EXPECT_TRUE(model->isBusy());
    ASSERT_TRUE(finished(*model, run));
    waitForOverview(*model, 1);

    EXPECT_EQ(*run.outcome, nullptr);
    // The whole list is compared, so an extra status between the two, or a repeated one, fails the
    // test as well.
    EXPECT_EQ(run.statuses, (std::vector<std::string>{"Opening secure passkey sign-in…", "Connected"}));
    EXPECT_TRUE(model->isConnected());
    EXPECT_EQ(model->authenticatedAccountID(), "acct-1");
    // The first adopted session moves the generation from 0 to 1; the failed sign-ins in the next
    // test leave it at 0.
    EXPECT_EQ(model->accountGeneration(), 1u);
    EXPECT_FALSE(model->isBusy());
    EXPECT_EQ(model->progress(), std::nullopt);
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_EQ(model->spaces().size(), 1u);
    // The exchange carried no cookie, and its session is the one the window now uses.
    const auto exchanges = loginRoutes.exchanges();
    ASSERT_EQ(exchanges.size(), 1u);
    EXPECT_FALSE(exchanges[0].hadCookie);
    EXPECT_TRUE(server.isActive(exchanges[0].sessionValue));
    const auto record = ZorvaneShareLastAccount::load(recordKeychain);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->accountID, "acct-1");
}

TEST_F(ShareModelPasskeySignInTest, EachEndingShowsWhatTheUserShouldSee) {
    struct Row {
        std::string name;
        // An empty `act` means that the row needs no step at the browser and runs straight to its
        // end.
        std::function<void(ShareViewModel&)> arrange;  // before the sign-in starts
        std::function<void(ShareViewModel&)> act;      // while it waits at the browser
        std::optional<ZorvanePasskeyError::Kind> kind;
        std::string status;
        std::optional<std::string> error;
    };
    const Row rows[] = {
        {"no browser takes the page", [this](auto&) { testBrowser.setMode(TestSystemBrowser::Mode::failToStart); },
         nullptr, ZorvanePasskeyError::Kind::notHandled, "Failed",
         ZorvanePasskeyError::browserNotOpened().errorDescription()},
        {"the browser fails after taking the page",
         [this](auto&) { testBrowser.setMode(TestSystemBrowser::Mode::failAfterStart); }, nullptr,
         ZorvanePasskeyError::Kind::notHandled, "Failed", ZorvanePasskeyError::browserNotOpened().errorDescription()},
        {"Stop waiting", [this](auto&) { testBrowser.setMode(TestSystemBrowser::Mode::doNothing); },
         [](ShareViewModel& model) { model.webPasskeyLoginClient().cancelActiveAttempt(); },
         ZorvanePasskeyError::Kind::cancelled, "Not connected", std::nullopt},
        {"the server refuses the code",
         [this](auto&) {
             // The browser outlives the row, and the row before left it at `doNothing`; without
             // this line no code would reach the exchange.
             testBrowser.setMode(TestSystemBrowser::Mode::deliver);
             server.http().script("POST", "/api/auth/app/passkey/exchange",
                                  {TestFault::answer(400, R"({"detail":{"code":"invalid_grant"}})")});
         },
         nullptr, ZorvanePasskeyError::Kind::server, "Failed", "Passkey request failed: invalid_grant"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Scripts stay on the server between rows, so they are cleared before the row arranges its
        // own.
        server.http().clearScripts();
        auto model = makeModel();
        row.arrange(*model);
        Run run;
        // The load count keeps growing over the rows, so the wait below asks for one more than
        // this value instead of a fixed number.
        const std::size_t loadsBefore = testBrowser.loadCount();
        start(*model, run);
        if (row.act) {
            ASSERT_TRUE(testBrowser.waitForLoads(loadsBefore + 1));
            // A loaded page does not prove that the client's attempt is registered yet, and
            // cancelling before that would have nothing to end.
            ASSERT_TRUE(waitFor([&] { return model->webPasskeyLoginClient().hasActiveAttempt(); }));
            row.act(*model);
        }
        ASSERT_TRUE(finished(*model, run));
        EXPECT_EQ(passkeyKind(*run.outcome), row.kind);
        EXPECT_EQ(model->statusMessage(), row.status);
        // Stopping the wait is the user's own choice, so that row expects no error text and "Not
        // connected", where the other rows show "Failed".
        EXPECT_EQ(model->errorMessage(), row.error);
        EXPECT_FALSE(model->isBusy());
        EXPECT_FALSE(model->isConnected());
        EXPECT_EQ(model->accountGeneration(), 0u);
    }
}

TEST_F(ShareModelPasskeySignInTest, WhileAnOperationRunsItReturnsAtOnceAndChangesNothing) {
    auto model = makeModel();
    const auto gate = server.http().makeGate();
    TestGate& held = *gate;
    // The body blocks at the gate away from the test's thread, which keeps the model busy while
    // the sign-in is tried.
    model->runOperation("Working…", false, [&held](ShareOperationContext&) { held.pass(); });
    Run run;
    start(*model, run);
    // No wait comes before this check: a busy model calls the completion inside
    // `signInWithPasskey`, with a null error.
    ASSERT_TRUE(run.outcome.has_value());
    EXPECT_EQ(*run.outcome, nullptr);
    EXPECT_TRUE(run.statuses.empty());
    EXPECT_EQ(model->statusMessage(), "Working…");
    EXPECT_TRUE(testBrowser.openedURLs().empty());
    gate->release();
    // The body uses the gate by reference, so it has to be finished before the locals go.
    ASSERT_TRUE(waitFor([&] { return !model->isBusy(); }));
}

TEST_F(ShareModelPasskeySignInTest, AResetEndsTheSignInAndItNeverFreesAnOperationStartedAfter) {
    // The user is still at the browser when the window signs out and starts something new.
    testBrowser.setMode(TestSystemBrowser::Mode::doNothing);
    auto model = makeModel();
    Run run;
    start(*model, run);
    ASSERT_TRUE(testBrowser.waitForLoads(1));
    ASSERT_TRUE(waitFor([&] { return model->webPasskeyLoginClient().hasActiveAttempt(); }));
    model->resetToSignedOut();

    const auto gate = server.http().makeGate();
    TestGate& held = *gate;
    int bodies = 0;
    model->runOperation("Working…", false, [&](ShareOperationContext&) {
        ++bodies;
        held.pass();
    });
    // The user finishes in the browser after all: no attempt takes the answer any more.
    const auto callback = testBrowser.lastCallback();
    ASSERT_TRUE(callback);
    // The reset ended the attempt, so the router finds no taker and returns false.
    EXPECT_FALSE(WebPasskeyCallbackRouter::shared().deliver(*callback));
    ASSERT_TRUE(waitFor([&] { return run.outcome.has_value(); }));
    settle();

    EXPECT_EQ(passkeyKind(*run.outcome), ZorvanePasskeyError::Kind::cancelled);
    // The old sign-in has delivered its cancellation by now. Had that ending cleared the busy
    // state, the new operation would look finished while its body still waits at the gate.
    EXPECT_TRUE(model->isBusy());
    EXPECT_EQ(model->statusMessage(), "Working…");
    // A second probe of the same rule: if the model had been freed, this body would run and
    // `bodies` would reach 2 instead of staying at 1.
    model->runOperation("Second…", false, [&](ShareOperationContext&) { ++bodies; });
    EXPECT_EQ(model->statusMessage(), "Working…");
    gate->release();
    ASSERT_TRUE(waitFor([&] { return !model->isBusy() && !model->hasRunningWork(); }));
    EXPECT_EQ(bodies, 1);
    EXPECT_FALSE(model->isConnected());
    EXPECT_TRUE(loginRoutes.exchanges().empty());
}

TEST_F(ShareModelPasskeySignInTest, ASignOutWhileTheSessionIsAdoptedIsNoFailure) {
    // The browser has answered; the window signs out while the new session is being adopted.
    auto model = makeModel();
    const auto gate = server.http().makeGate();
    // Adopting the session reads the spaces, so holding this answer stops the sign-in after the
    // browser's part and before its end.
    server.http().script("GET", "/api/spaces", {TestFault::hold(gate)});
    Run run;
    start(*model, run);
    ASSERT_TRUE(gate->waitForArrivals(1));
    model->client().logout();
    model->resetToSignedOut();
    gate->release();
    ASSERT_TRUE(finished(*model, run));

    EXPECT_TRUE(isCancellation(*run.outcome) || passkeyKind(*run.outcome) == ZorvanePasskeyError::Kind::cancelled);
    // The recorded list is searched because the final status alone would hide a "Failed" that was
    // shown briefly and then replaced.
    EXPECT_EQ(std::count(run.statuses.begin(), run.statuses.end(), "Failed"), 0);
    EXPECT_EQ(model->statusMessage(), "Not connected");
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_FALSE(model->isBusy());
    EXPECT_FALSE(model->isConnected());
}

TEST_F(ShareModelPasskeySignInTest, AnAdoptionCancelledWithoutAResetEndsQuietly) {
    // The client's request scope ends (its session was cleared) while the model still owns the
    // sign-in: a cancellation, not a failure.
    auto model = makeModel();
    const auto gate = server.http().makeGate();
    server.http().script("GET", "/api/spaces", {TestFault::hold(gate)});
    Run run;
    start(*model, run);
    ASSERT_TRUE(gate->waitForArrivals(1));
    // Just the client is logged out here. With no reset to restore the window, the sign-in's own
    // ending has to bring back "Not connected" and free the model.
    model->client().logout();
    gate->release();
    ASSERT_TRUE(finished(*model, run));

    EXPECT_TRUE(isCancellation(*run.outcome));
    EXPECT_EQ(model->statusMessage(), "Not connected");
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_FALSE(model->isBusy());
}

}  // namespace
