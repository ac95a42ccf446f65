// The sign-in sheet as a user works it: the real sheet and its model over the window's sharing
// model, the real web passkey client with a test browser over real HTTPS, and the real login
// page in the real web engine, offscreen.
#include "NoBrowserOpener.hpp"
#include "share-model-ui/ShareModelFixture.hpp"

#include "sign-in/WebPasskeyCallbackRouter.hpp"
#include "sign-in/ZorvanePasskeyError.hpp"
#include "sign-in/ZorvaneWebPasskeyLoginClient.hpp"
#include "sign-in/ui/QtSystemBrowser.hpp"
#include "sign-in/ui/ZorvaneShareLoginSheetModel.hpp"
#include "sign-in/ui/ZorvaneShareLoginView.hpp"
#include "support/TestGate.hpp"
#include "support/TestSystemBrowser.hpp"
#include "support/ZorvaneLoginPage.hpp"
#include "support/ZorvanePasskeyLoginRoutes.hpp"
#include "support/ui/QmlTestHarness.hpp"
#include "support/ui/WebEngineTesting.hpp"

#include <QQuickItem>
#include <QQuickWindow>

using namespace kestrune;
using namespace kestrune::testing;

namespace {

// Sets up the sheet in three layers, the window's model, the sheet's model and the QML view, each
// using the one before it. The sheet's two callbacks only count, so a test can tell whether it
// ended as cancelled, as done, or not at all.
class LoginSheetTest : public ShareModelFixture {
protected:
    // Passkey sign-ins are approved for acct-1, and the fixture's browser passes what it is asked
    // to open on to testBrowser. The body runs after the members are built, so testBrowser already
    // exists.
    LoginSheetTest() {
        libraries.addSpace("acct-1", "s-trips", "Trips", "owner");
        loginRoutes.approve("acct-1");
        browser.handOnTo(&testBrowser);
        // The web engine has to accept the test server's HTTPS certificate before a page loads.
        // EXPECT is used because a fatal assertion cannot return from a constructor.
        EXPECT_TRUE(trustInWebEngine(server.http()));
    }
    // The view goes before the sheet it shows. The base's `browser` outlives testBrowser, a member
    // of this class, so its pointer is cleared before the members are destroyed.
    ~LoginSheetTest() override {
        harness.reset();
        sheet.reset();
        browser.handOnTo(nullptr);
    }

    // Presents the sheet over a fresh (signed-out) window model with `record` as the last account.
    void present(std::optional<ZorvaneShareLastAccount> record) {
        // A view before the sheet it shows, the sheet before the model it works on.
        harness.reset();
        sheet.reset();
        // An existing model is kept, which lets a test sign in and out on it first. A test that
        // wants a fresh one resets it before calling this.
        if (!model) model = makeModel();
        // The address comes from the client's own origin, so a changed settingsSource also changes
        // the page the sheet loads.
        const QUrl loginURL(QString::fromStdString(model->client().origin().origin() + "/login"));
        sheet = std::make_unique<ZorvaneShareLoginSheetModel>(
            loginURL, QStringLiteral("Zorvane Share"), *model,
            ZorvaneShareLoginSheetModel::Callbacks{[this] { ++cancels; }, [this] { ++dones; }}, std::move(record));
        harness = std::make_unique<QmlTestHarness>();
        // The view gets a plain pointer to the sheet, which is why the sheet must outlive the
        // harness. A failed load ends this helper but not the test that called it.
        ASSERT_TRUE(harness->load("ZorvaneShareLoginSheet", {{"viewModel", QVariant::fromValue(sheet.get())}}));
    }

    // A missing item counts as not shown. isVisible() also takes the item's parents into account,
    // so an item inside a hidden mode is not shown either.
    bool shown(const QString& objectName) const {
        QQuickItem* found = harness->find(objectName);
        return found && found->isVisible();
    }
    // Returns an empty string for a missing item, so a comparison with expected text fails instead
    // of crashing.
    QString text(const QString& objectName) const {
        QQuickItem* found = harness->find(objectName);
        return found ? found->property("text").toString() : QString();
    }
    // As with visibility, a disabled parent makes the item count as disabled.
    bool enabled(const QString& objectName) const {
        QQuickItem* found = harness->find(objectName);
        return found && found->isEnabled();
    }
    // Runs the event loop until the passkey client has an attempt in progress. With a browser that
    // does nothing, the attempt then stays open until the test ends it.
    bool waitingAtTheBrowser() {
        return pumpUntil([&] { return model->webPasskeyLoginClient().hasActiveAttempt(); });
    }

    ZorvaneLoginPage loginPage{server};
    ZorvanePasskeyLoginRoutes loginRoutes{server};
    TestSystemBrowser testBrowser{server.sessionConfiguration(), WebPasskeyCallbackRouter::shared()};
    // Members are destroyed in reverse order, so this order gives view, sheet, model, the same one
    // that present() keeps by hand.
    std::unique_ptr<ShareViewModel> model;
    std::unique_ptr<ZorvaneShareLoginSheetModel> sheet;
    std::unique_ptr<QmlTestHarness> harness;
    int cancels = 0;
    int dones = 0;
};

TEST_F(LoginSheetTest, TheLastAccountChoosesTheModeAndNothingStartsByItself) {
    // `shot` names the screenshot to take; an empty one means none. `passwordTitle` is checked in
    // both modes, also while the password part is hidden.
    struct Row {
        std::string name;
        std::optional<ZorvaneShareLastAccount> record;
        bool passwordMode;
        QString passwordTitle;
        QString shot;
    };
    // The second and third records differ in the passkey flag alone, so that flag is what changes
    // the mode; the name only changes the title.
    const Row rows[] = {
        {"no record", std::nullopt, true, "Sign in with password", ""},
        {"an account without passkey", ZorvaneShareLastAccount{"acct-1", "Ada", false, 1}, true, "Continue as @Ada",
         "login-sheet-password"},
        {"an account with a passkey", ZorvaneShareLastAccount{"acct-1", "Ada", true, 1}, false, "Continue as @Ada",
         "login-sheet-passkey"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The model is reset too, last of the three, so present() builds a signed-out one and no
        // row inherits state from the row before.
        harness.reset();
        sheet.reset();
        model.reset();
        present(row.record);
        EXPECT_EQ(sheet->usePasswordSignIn(), row.passwordMode);
        EXPECT_EQ(shown("loginSheet.passwordMode"), row.passwordMode);
        EXPECT_EQ(shown("loginSheet.passkeyMode"), !row.passwordMode);
        EXPECT_EQ(text("loginSheet.passwordTitle"), row.passwordTitle);
        if (row.passwordMode) {
            // The login view does not exist right after present(); it appears while the event loop
            // runs, and its item in the window may follow later still.
            ASSERT_TRUE(pumpUntil([&] { return sheet->loginView() != nullptr; }));
            EXPECT_TRUE(pumpUntil([&] { return harness->find("loginWebView") != nullptr; }));
            EXPECT_TRUE(enabled("loginSheet.done"));
        } else {
            EXPECT_TRUE(shown("loginSheet.lastAccount"));
            EXPECT_TRUE(enabled("loginSheet.continueWithPasskey"));
            EXPECT_FALSE(shown("loginSheet.waiting"));
        }
        if (!row.shot.isEmpty()) {
            // The page paints after it has loaded.
            if (row.passwordMode) {
                // Waits first for any picture, then for one in which the web view has painted.
                // Both results are ignored: a slow page gives a poorer screenshot, not a failed
                // test.
                pumpUntil([&] { return !isBlank(harness->window()->grabWindow()); });
                QImage frame;
                pumpUntil([&] {
                    frame = harness->window()->grabWindow();
                    return showsItem(frame, harness->find("loginWebView"));
                });
            }
            harness->screenshot(row.shot);
        }
        // Showing the sheet, even with a passkey account, must not open the browser or end the
        // sheet; that takes a click.
        EXPECT_TRUE(testBrowser.openedURLs().empty());
        EXPECT_EQ(cancels + dones, 0);
    }
}

TEST_F(LoginSheetTest, TheLoginPageWaitsForTheLastSessionsCookiesToLeave) {
    // A signed-in window whose session cookie is in the web view; signing out starts its clean-up,
    // which the gate holds.
    model = makeModel();
    // The session is stored for the model to restore, and its cookie is put in the web view, so
    // that signing out has something to delete.
    const std::string value = saveSession("acct-1");
    webView.setCookie(server.sessionCookie(value));
    restoreAndWait(*model, 1);
    const auto gate = std::make_shared<TestGate>();
    webView.holdDeletes(gate);
    // The test then waits until the delete has arrived at the gate. Without that, the sheet could
    // be presented before the clean-up began, and the preparing state would not be tested.
    model->client().logout();
    model->resetToSignedOut();
    ASSERT_TRUE(gate->waitForArrivals(1));

    // Uses the model made above, whose clean-up is still held, so the sheet has to wait for it.
    present(std::nullopt);
    EXPECT_TRUE(shown("loginSheet.preparing"));
    EXPECT_FALSE(enabled("loginSheet.done"));
    EXPECT_EQ(sheet->loginView(), nullptr);
    harness->screenshot("login-sheet-preparing");

    gate->release();
    // The cookies are checked as soon as the login view exists, without running the event loop
    // again. This shows that the view is made after the delete and not merely at about the same
    // time.
    ASSERT_TRUE(pumpUntil([&] { return sheet->loginView() != nullptr; }));
    EXPECT_TRUE(webView.allCookies().empty());
    EXPECT_TRUE(pumpUntil([&] { return enabled("loginSheet.done") && !shown("loginSheet.preparing"); }));
    // Takes the gate out of the web view, so later deletes are not routed through it.
    webView.holdDeletes(nullptr);
}

// Both passes reach the same held state and differ only in what is destroyed first. The sheet must
// cope with losing its model while its preparation is pending.
TEST_F(LoginSheetTest, AWindowThatClosesWhileThePageIsPreparedLeavesNothingRunning) {
    // The sheet and the window's sharing model (with its client) go in either order while the
    // last session's clean-up, which the preparation waits for, is held.
    for (const bool sheetFirst : {true, false}) {
        SCOPED_TRACE(sheetFirst ? "the sheet first" : "the sharing model first");
        model = makeModel();
        const std::string value = saveSession("acct-1");
        webView.setCookie(server.sessionCookie(value));
        restoreAndWait(*model, 1);
        const auto gate = std::make_shared<TestGate>();
        webView.holdDeletes(gate);
        model->client().logout();
        model->resetToSignedOut();
        ASSERT_TRUE(gate->waitForArrivals(1));
        present(std::nullopt);
        EXPECT_TRUE(shown("loginSheet.preparing"));

        // The client stops its clean-up as it goes, which lets the held delete go.
        if (sheetFirst) {
            harness.reset();
            sheet.reset();
        }
        model.reset();
        // Both conditions matter: nothing waits at the gate any more, and the session's cookie has
        // still been removed although the window is gone.
        EXPECT_TRUE(pumpUntil([&] { return gate->waiting() == 0 && webView.allCookies().empty(); }));
        if (!sheetFirst) {
            // The sheet has outlived the model here. The end of the clean-up must not count as a
            // finished preparation, so no login page may appear.
            EXPECT_EQ(sheet->loginView(), nullptr);
            EXPECT_FALSE(sheet->isSessionPrepared());
            harness.reset();
            sheet.reset();
        }
        EXPECT_EQ(cancels + dones, 0);
        webView.holdDeletes(nullptr);
    }
}

TEST_F(LoginSheetTest, ThePagesPasskeyButtonSwitchesModesAndStartsAfterOneTurn) {
    // The browser takes the address and does not answer, which keeps the attempt open long enough
    // to look at the waiting state.
    testBrowser.setMode(TestSystemBrowser::Mode::doNothing);
    present(std::nullopt);
    ASSERT_TRUE(pumpUntil([&] { return sheet->loginView() != nullptr; }));
    // Puts up a message so that the test can see the switch to passkey mode clear it.
    sheet->showNavigationMessage("Sign-in can only continue on share.kestrune.test over HTTPS.");

    // The signal is emitted directly, and the checks after it run before the event loop turns.
    // They see the state in between: the mode has changed and the login view is gone, but the
    // attempt is only starting and no browser was opened.
    Q_EMIT sheet->loginView()->passkeyRequested();
    EXPECT_FALSE(sheet->usePasswordSignIn());
    EXPECT_TRUE(sheet->isStartingPasskey());
    EXPECT_FALSE(sheet->isAuthenticatingWithPasskey());
    EXPECT_EQ(sheet->loginView(), nullptr);
    EXPECT_EQ(sheet->navigationMessage(), std::nullopt);
    EXPECT_TRUE(testBrowser.openedURLs().empty());

    // Running the event loop gives the sheet its one turn; the starting flag then gives way to the
    // authenticating one.
    ASSERT_TRUE(waitingAtTheBrowser());
    EXPECT_TRUE(sheet->isAuthenticatingWithPasskey());
    EXPECT_FALSE(sheet->isStartingPasskey());
    EXPECT_TRUE(shown("loginSheet.waiting"));
    EXPECT_FALSE(enabled("loginSheet.continueWithPasskey"));
    EXPECT_FALSE(enabled("loginSheet.usePassword"));
    harness->screenshot("login-sheet-waiting");

    // Cancel while the user is still at the browser: no error text, onCancel once.
    harness->click(harness->item("loginSheet.cancel"));
    // Waits for the cancelled attempt to wind down, so an error text that arrived late would be
    // seen by the checks below.
    ASSERT_TRUE(pumpUntil([&] { return !model->isBusy(); }));
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(dones, 0);
    EXPECT_EQ(sheet->passkeyError(), std::nullopt);
    EXPECT_FALSE(model->webPasskeyLoginClient().hasActiveAttempt());
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    // A second click on Cancel after the sheet has ended must not call the callback again.
    harness->click(harness->item("loginSheet.cancel"));
    EXPECT_EQ(cancels, 1);
}

TEST_F(LoginSheetTest, APasskeyInTheBrowserEndsTheSheetAsDoneOnce) {
    present(ZorvaneShareLastAccount{"acct-1", "Ada", true, 1});
    harness->click(harness->item("loginSheet.continueWithPasskey"));
    // testBrowser is left in its default mode and completes the sign-in. Waiting for the model to
    // be idle as well makes sure that the callback counts are final.
    ASSERT_TRUE(pumpUntil([&] { return dones == 1 && !model->isBusy(); }));
    EXPECT_EQ(cancels, 0);
    EXPECT_TRUE(model->isConnected());
    EXPECT_FALSE(sheet->isPresentationActive());
    EXPECT_FALSE(sheet->isAuthenticatingWithPasskey());
    // The sign-in raised the account generation while connected: no cancel came of it.
    EXPECT_EQ(cancels, 0);
}

TEST_F(LoginSheetTest, StopWaitingShowsTheCancelAndLeavesPasskeyModeReady) {
    testBrowser.setMode(TestSystemBrowser::Mode::doNothing);
    present(ZorvaneShareLastAccount{"acct-1", "Ada", true, 1});
    harness->click(harness->item("loginSheet.continueWithPasskey"));
    ASSERT_TRUE(waitingAtTheBrowser());
    harness->click(harness->item("loginSheet.stopWaiting"));
    // The sheet's flag and the model's busy state are both awaited, since the texts below belong
    // to one or the other.
    ASSERT_TRUE(pumpUntil([&] { return !sheet->isAuthenticatingWithPasskey() && !model->isBusy(); }));
    // The cancel is told in the sheet alone: the model keeps no error, and the sheet stays open
    // with both ways to sign in available.
    EXPECT_EQ(text("loginSheet.passkeyError"), "Passkey sign-in was cancelled.");
    EXPECT_TRUE(enabled("loginSheet.continueWithPasskey"));
    EXPECT_TRUE(enabled("loginSheet.usePassword"));
    EXPECT_EQ(model->statusMessage(), "Not connected");
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_EQ(cancels + dones, 0);
    harness->screenshot("login-sheet-stopped");
}

TEST_F(LoginSheetTest, ASignOutWhileOpenCancelsTheSheet) {
    testBrowser.setMode(TestSystemBrowser::Mode::doNothing);
    present(ZorvaneShareLastAccount{"acct-1", "Ada", true, 1});
    harness->click(harness->item("loginSheet.continueWithPasskey"));
    ASSERT_TRUE(waitingAtTheBrowser());
    // The sign-out comes from the window's model, not from the sheet, and has to reach the open
    // sheet as a cancel.
    model->resetToSignedOut();
    ASSERT_TRUE(pumpUntil([&] { return cancels == 1; }));
    EXPECT_FALSE(model->webPasskeyLoginClient().hasActiveAttempt());
    // The error text is checked after the remaining work has ended, because the aborted attempt
    // could still report its cancellation until then.
    ASSERT_TRUE(pumpUntil([&] { return !model->hasRunningWork(); }));
    EXPECT_EQ(sheet->passkeyError(), std::nullopt);
    EXPECT_EQ(dones, 0);
}

TEST_F(LoginSheetTest, ASheetThatGoesAwayEndsItsAttemptAndCallsNeither) {
    testBrowser.setMode(TestSystemBrowser::Mode::doNothing);
    present(ZorvaneShareLastAccount{"acct-1", "Ada", true, 1});
    harness->click(harness->item("loginSheet.continueWithPasskey"));
    ASSERT_TRUE(waitingAtTheBrowser());
    harness.reset();  // the view is closed without Cancel or Done
    // Checked without running the event loop: destroying the view must end the attempt at once,
    // not at some later turn.
    EXPECT_FALSE(model->webPasskeyLoginClient().hasActiveAttempt());
    ASSERT_TRUE(pumpUntil([&] { return !model->isBusy() && !model->hasRunningWork(); }));
    EXPECT_EQ(cancels + dones, 0);
    // The sheet's model is still alive but no longer presented, so the attempt's late end leaves
    // neither a callback nor an error text.
    EXPECT_FALSE(sheet->isPresentationActive());
    EXPECT_EQ(sheet->passkeyError(), std::nullopt);
}

TEST_F(LoginSheetTest, AServerThatCannotBeReachedIsNamedAboveThePageWithWhereItIsSet) {
    // The installed address names a server that does not exist.
    settingsSource = [] {
        return ZorvaneShareSettings::make("https://unreachable.kestrune.test", "media.kestrune.test", "the test");
    };
    present(std::nullopt);
    // The message appears once the page load has failed, so the event loop has to run first.
    ASSERT_TRUE(pumpUntil([&] { return shown("loginSheet.navigationMessage"); }));
    // The text names the host without its scheme, and the settings file by its full path, so the
    // user knows where to correct the address.
    EXPECT_EQ(text("loginSheet.navigationMessage").toStdString(),
              "Could not reach unreachable.kestrune.test: its name could not be found. The server is set in " +
                  ZorvaneShareSettings::settingsFile().string() + ".");
    // Shown whole, under the header and above the page, and the sheet stays usable.
    QQuickItem* message = harness->item("loginSheet.navigationMessage");
    // Wrapped once laid out at the sheet's width, and all of it inside the banner.
    ASSERT_TRUE(pumpUntil([&] { return message->property("lineCount").toInt() >= 2; }));
    // A text can wrap and still be cut off, so both are checked: nothing is elided, and the item
    // is at least as high as its content.
    EXPECT_FALSE(message->property("truncated").toBool());
    EXPECT_GE(message->height(), message->property("contentHeight").toReal());
    EXPECT_TRUE(shown("loginSheet.page"));
    // A page that fails to load must not block the other ways out: the passkey button and Cancel
    // still work.
    EXPECT_TRUE(enabled("loginSheet.usePasskey"));
    EXPECT_TRUE(enabled("loginSheet.cancel"));
    harness->screenshot("login-sheet-unreachable");
    EXPECT_EQ(cancels + dones, 0);
}

TEST_F(LoginSheetTest, ABrowserThatCannotBeOpenedIsSaidAndPasskeyModeIsReadyAgain) {
    // The desktop's real opener, which finds no browser to start.
    QtSystemBrowser noBrowser(noBrowserOpener());
    if (noBrowserOpener().isEmpty()) GTEST_SKIP() << "xdg-open is not installed";
    // Replaces testBrowser as the target, so the request reaches the real opener and its failure
    // is what the sheet has to report.
    browser.handOnTo(&noBrowser);
    present(ZorvaneShareLastAccount{"acct-1", "Ada", true, 1});
    harness->click(harness->item("loginSheet.continueWithPasskey"));
    // The fixture's browser records what it was asked to open. Waiting for that first shows the
    // attempt got as far as the browser, so the idle state awaited next is its end and not the
    // moment before its start.
    ASSERT_TRUE(pumpUntil([&] { return !browser.opened().empty(); }));
    ASSERT_TRUE(pumpUntil([&] { return !sheet->isAuthenticatingWithPasskey() && !model->isBusy(); }));
    // The sheet shows the error's own description, and unlike a cancel by the user, it tells that
    // the browser could not be opened.
    EXPECT_EQ(text("loginSheet.passkeyError").toStdString(), ZorvanePasskeyError::browserNotOpened().errorDescription());
    EXPECT_TRUE(shown("loginSheet.passkeyError"));
    EXPECT_FALSE(shown("loginSheet.waiting"));
    EXPECT_TRUE(enabled("loginSheet.continueWithPasskey"));
    EXPECT_TRUE(enabled("loginSheet.usePassword"));
    EXPECT_FALSE(model->webPasskeyLoginClient().hasActiveAttempt());
    EXPECT_EQ(cancels + dones, 0);
    harness->screenshot("login-sheet-no-browser");
}

}  // namespace
