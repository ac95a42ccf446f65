// The passkey screen as a user works it: the real view and its model over the window's sharing
// model, against the real test server, offscreen.
#include "NoBrowserOpener.hpp"
#include "share-model-ui/ShareModelFixture.hpp"

#include "share-wire/ZorvaneShareError.hpp"
#include "sign-in/ui/QtSystemBrowser.hpp"
#include "sign-in/ui/ZorvanePasskeyManagementModel.hpp"
#include "support/HangGuard.hpp"
#include "support/ui/QmlTestHarness.hpp"

#include <QQuickItem>
#include <QQuickWindow>

#include <atomic>
#include <memory>

#include <unicode/locid.h>
#include <unicode/timezone.h>

using namespace kestrune;
using namespace kestrune::testing;
using nlohmann::json;

namespace {

// Drives the passkey screen with mouse input and checks what it shows against what the test server
// still holds. A table test of the row texts and a test of the system browser opener come first
// and need no view. For the view tests, the fixture seeds two passkeys for acct-1, and open()
// saves a session, restores the sharing model from it, puts the screen model on top and loads the
// view last; each view test calls it before touching an item. Results arrive through the event
// loop, so the tests act and then wait for a condition. passkeyRecord builds the JSON for both the
// row table and the server.
json passkeyRecord(const std::string& id, const std::string& label, bool synced, std::optional<std::int64_t> createdAt,
                   std::optional<std::int64_t> lastUsedAt) {
    // A date that is not given becomes an explicit JSON null, not a missing key. The one synced
    // flag fills all three backup fields, so a record never has them disagree.
    return {{"id", id},
            {"label", label},
            {"transports", json::array({"internal"})},
            {"synced", synced},
            {"backup_eligible", synced},
            {"backup_state", synced},
            {"created_at", createdAt ? json(*createdAt) : json()},
            {"last_used_at", lastUsedAt ? json(*lastUsedAt) : json()}};
}

// Dates read the same wherever the test runs: US English, UTC.
class FixedLocaleAndZone {
public:
    // Both defaults are read here, before the body replaces them. createDefault returns a zone the
    // caller owns, and zone_ keeps it until the destructor hands it back.
    FixedLocaleAndZone() : zone_(icu::TimeZone::createDefault()), locale_(icu::Locale::getDefault()) {
        // ICU functions do nothing when handed a status that already holds a failure, so it has to
        // start as U_ZERO_ERROR.
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
        // adoptDefault takes ownership of the new zone. The default is process-wide: formatters
        // made without a zone of their own use it.
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC"));
    }
    ~FixedLocaleAndZone() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(locale_, status);
        // ICU takes ownership of zone_ here, which is why nothing deletes it.
        icu::TimeZone::adoptDefault(zone_);
    }

private:
    icu::TimeZone* zone_;
    icu::Locale locale_;
};

// Each record goes through fromJson and passkeyRowTexts, and the whole result is compared.
// 1700086400 is 86400 seconds, one day, after 1700000000, hence Nov 15 at the same time. A last
// use of 0 is a real date, Jan 1, 1970, while null gives "Not used yet"; a null creation date
// gives an empty text.
TEST(PasskeyRowTextsTest, EachRowSaysWhatTheServerKnows) {
    FixedLocaleAndZone fixed;
    struct Row {
        std::string name;
        json record;
        PasskeyRowTexts texts;
    };
    // 1700000000 is 2023-11-14 22:13:20 UTC; ICU puts a narrow no-break space before "PM".
    const Row rows[] = {
        {"synced, both dates", passkeyRecord("a", "Laptop", true, 1700000000, 1700086400),
         {"Laptop", true, "Synced across your devices", "Added Nov 14, 2023, 10:13\u202fPM",
          "Last used Nov 15, 2023, 10:13\u202fPM"}},
        {"empty label, bound, never used", passkeyRecord("b", "", false, 1700000000, std::nullopt),
         {"Passkey", false, "Bound to this device", "Added Nov 14, 2023, 10:13\u202fPM", "Not used yet"}},
        {"no creation date", passkeyRecord("c", "Key", false, std::nullopt, 0),
         {"Key", false, "Bound to this device", "", "Last used Jan 1, 1970, 12:00\u202fAM"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(passkeyRowTexts(ZorvanePasskeySummary::fromJson(row.record, "$")), row.texts);
    }
}

// Two openers, each called from the main thread and from a worker, make four runs. The return
// value of open tells only whether the opener started; that no browser was found is told later,
// through the callback.
TEST(QtSystemBrowserTest, NoOpenerTakesNothingAndAnOpenerWithoutABrowserSaysSoFromAnyThread) {
    const QStringList opener = noBrowserOpener();
    if (opener.isEmpty()) GTEST_SKIP() << "xdg-open is not installed";
    struct Row {
        const char* name;
        QStringList opener;
        bool taken;
    };
    const Row rows[] = {
        {"no opener", {QStringLiteral("/nonexistent/kestrune-opener")}, false},
        // Taken, since the opener started; its failure comes afterwards.
        {"an opener that finds no browser", opener, true},
    };
    for (const Row& row : rows) {
        for (const bool fromWorker : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (fromWorker ? ", from a worker" : ", from the main thread"));
            QtSystemBrowser browser(row.opener);
            // The callback shares ownership of the counter, so a late call still has something to
            // count in after this round's locals are gone. It is atomic, so the count is right
            // whichever thread calls.
            auto failures = std::make_shared<std::atomic<int>>(0);
            const auto failed = [failures] { ++*failures; };
            bool taken = false;
            if (fromWorker) {
                Task<bool> open([&] { return browser.open("https://share.kestrune.test/account", failed); });
                // qWaitFor keeps the main event loop turning while the worker is inside open. A
                // blocking wait would hold up any step that has to run on the main thread.
                ASSERT_TRUE(QTest::qWaitFor([&] { return open.isDone(); }, kestrune::testing::kHangGuardMs));
                taken = open.value();
            } else {
                taken = browser.open("https://share.kestrune.test/account", failed);
            }
            EXPECT_EQ(taken, row.taken);
            if (row.taken) {
                ASSERT_TRUE(QTest::qWaitFor([&] { return failures->load() > 0; }, kestrune::testing::kHangGuardMs));
            }
            // One more round of events lets a callback that is already queued arrive. A second
            // failure would then make the count 2 instead of 1, and a failure after a refused open
            // 1 instead of 0.
            QCoreApplication::processEvents();
            EXPECT_EQ(failures->load(), row.taken ? 1 : 0);
        }
    }
}

class PasskeyManagementViewTest : public ShareModelFixture {
protected:
    // The two records differ on purpose: pk-laptop is synced and has been used, pk-key is bound to
    // its device, has no label and was never used. acct-2 gets nothing, which the empty-state test
    // relies on.
    PasskeyManagementViewTest() {
        passkeyRoutes.addPasskey("acct-1", passkeyRecord("pk-laptop", "Laptop", true, 1700000000, 1700086400));
        passkeyRoutes.addPasskey("acct-1", passkeyRecord("pk-key", "", false, 1700000000, std::nullopt));
    }

    // The screen over a model signed in as `accountID`, its reload on appearance finished.
    void open(const std::string& accountID, const std::function<void()>& afterSignIn = {}) {
        // The session has to be saved before the model restores it. afterSignIn runs once the
        // restore is over but before the screen exists, so a change it makes on the server shows
        // only through the screen's own reload.
        saveSession(accountID);
        model = makeModel();
        restoreAndWait(*model, 0);
        if (afterSignIn) afterSignIn();
        screen = std::make_unique<ZorvanePasskeyManagementModel>(*model);
        ASSERT_TRUE(harness.load("ZorvanePasskeyManagementView",
                                 {{"viewModel", QVariant::fromValue(screen.get())}}));
        // Waits for the screen and the model both, so that a script or a cleared log in the test
        // does not meet a request left over from loading.
        ASSERT_TRUE(harness.waitFor([&] { return !screen->isLoading() && !model->hasRunningWork(); }));
    }

    // False covers an item that does not exist as well as one that is hidden. Where a row must
    // really be gone, the tests ask find instead.
    bool shown(const QString& objectName) const {
        QQuickItem* found = harness.find(objectName);
        return found && found->isVisible();
    }
    // A missing item reads as an empty string, so a comparison with the expected text fails
    // instead of dereferencing null.
    QString text(const QString& objectName) const {
        QQuickItem* found = harness.find(objectName);
        return found ? found->property("text").toString() : QString();
    }

    // Right-clicks the row and picks "Revoke Passkey" from its menu.
    void revokeFromMenu(const QString& id) {
        QQuickItem* row = harness.item("passkeys.row." + id);
        ASSERT_TRUE(row);
        // The row's own coordinates are turned into scene coordinates, which the mouse functions
        // take relative to the window.
        const QPointF centre = row->mapToScene(QPointF(row->width() / 2, row->height() / 2));
        QTest::mouseClick(harness.window(), Qt::RightButton, Qt::NoModifier, centre.toPoint());
        const QString item = "passkeys.row." + id + ".menuRevoke";
        ASSERT_TRUE(harness.waitFor([&] { return shown(item); }));
        harness.click(harness.item(item));
    }

    // Swipes the row to the left and presses the Revoke it uncovers.
    void revokeBySwipe(const QString& id) {
        QQuickItem* row = harness.item("passkeys.row." + id);
        ASSERT_TRUE(row);
        // The drag starts 20 pixels inside the right edge and goes left in ten moves of 20. The
        // release is at 10 * 20 = 200 pixels, where the last move ended, so the pointer does not
        // jump at the end.
        const QPoint start = row->mapToScene(QPointF(row->width() - 20, row->height() / 2)).toPoint();
        QTest::mousePress(harness.window(), Qt::LeftButton, Qt::NoModifier, start);
        for (int step = 1; step <= 10; ++step) QTest::mouseMove(harness.window(), start - QPoint(step * 20, 0));
        QTest::mouseRelease(harness.window(), Qt::LeftButton, Qt::NoModifier, start - QPoint(200, 0));
        const QString button = "passkeys.row." + id + ".swipeRevoke";
        ASSERT_TRUE(harness.waitFor([&] {
            QQuickItem* found = harness.find(button);
            // complete turns true only when the swipe has settled fully open. Visibility alone
            // comes earlier, while the button is still moving and a click could miss it.
            return found && found->isVisible() && row->property("swipe").value<QObject*>()->property("complete").toBool();
        }));
        harness.click(harness.item(button));
    }

    // Reads the server's own list, not the screen's, so a row that vanished from the view without
    // a revoke on the server shows up as a difference. The tests compare the order too.
    std::vector<std::string> serverPasskeyIDs() const {
        std::vector<std::string> ids;
        for (const json& passkey : passkeyRoutes.passkeys("acct-1")) ids.push_back(passkey.value("id", ""));
        return ids;
    }

    // The screen model is built on *model, so model is declared first and, as members are
    // destroyed in reverse, outlives it.
    std::unique_ptr<ShareViewModel> model;
    std::unique_ptr<ZorvanePasskeyManagementModel> screen;
    // Last, so the view goes before the models it binds to.
    QmlTestHarness harness;
};

TEST_F(PasskeyManagementViewTest, TheListShowsTheServersPasskeysAndARevokeRemovesOne) {
    // Added on the website after the sign-in: the reload on appearance brings it.
    open("acct-1", [&] {
        passkeyRoutes.addPasskey("acct-1", passkeyRecord("pk-phone", "Phone", false, 1700000000, 1700000100));
    });
    EXPECT_TRUE(shown("passkeys.row.pk-phone"));
    EXPECT_TRUE(shown("passkeys.row.pk-laptop"));
    EXPECT_TRUE(shown("passkeys.row.pk-key"));
    EXPECT_FALSE(shown("passkeys.empty"));
    // pk-key has an empty label, so the row falls back to the generic title.
    EXPECT_EQ(text("passkeys.row.pk-key.title"), "Passkey");
    EXPECT_TRUE(shown("passkeys.row.pk-laptop.badge"));
    EXPECT_FALSE(shown("passkeys.row.pk-key.badge"));
    EXPECT_TRUE(shown("passkeys.footerStorage"));
    EXPECT_TRUE(shown("passkeys.footerWebsite"));
    EXPECT_FALSE(shown("passkeys.error"));
    EXPECT_FALSE(shown("passkeys.loading"));
    const QImage list = harness.screenshot("passkeys-list");
    EXPECT_TRUE(showsItem(list, harness.item("passkeys.row.pk-laptop")));

    revokeFromMenu("pk-key");
    // The row has to leave the view, not just turn invisible, so this asks find and not shown. The
    // server's list is read only after that, when the revoke has been answered.
    ASSERT_TRUE(harness.waitFor([&] { return !harness.find("passkeys.row.pk-key"); }));
    EXPECT_EQ(serverPasskeyIDs(), (std::vector<std::string>{"pk-laptop", "pk-phone"}));
    EXPECT_TRUE(shown("passkeys.row.pk-laptop"));

    revokeBySwipe("pk-phone");
    ASSERT_TRUE(harness.waitFor([&] { return !harness.find("passkeys.row.pk-phone"); }));
    EXPECT_EQ(serverPasskeyIDs(), (std::vector<std::string>{"pk-laptop"}));
    // The third place that has to agree: the sharing model's list has dropped both passkeys as
    // well.
    EXPECT_EQ(model->passkeys().size(), 1u);
    EXPECT_FALSE(shown("passkeys.error"));
}

// The add button creates no passkey in the program; it leads to the account page of the server the
// model is signed in to.
TEST_F(PasskeyManagementViewTest, OpenWebsiteOpensTheAccountPage) {
    open("acct-1");
    QQuickItem* add = harness.item("passkeys.add");
    EXPECT_EQ(add->property("text").toString(), "Open Website");
    ASSERT_TRUE(add->isEnabled());
    harness.click(add);
    ASSERT_TRUE(harness.waitFor([&] { return browser.opened().size() == 1; }));
    EXPECT_EQ(browser.opened()[0], server.origin().origin() + "/account");
}

// The rows come from the last load that worked, and a failed one does not take them away: the
// error stands beside them. Add stays enabled, since a server error is not a sign-out.
TEST_F(PasskeyManagementViewTest, AFailedReloadKeepsTheRowsAndShowsItsText) {
    open("acct-1");
    server.http().script("GET", "/api/account/passkeys", {TestFault::answer(500, "{}")}, true);
    harness.click(harness.item("passkeys.refresh"));
    ASSERT_TRUE(waitAdvancing([&] { return shown("passkeys.error"); }));
    EXPECT_TRUE(text("passkeys.errorText").contains("HTTP 500")) << text("passkeys.errorText").toStdString();
    EXPECT_TRUE(shown("passkeys.row.pk-laptop"));
    EXPECT_TRUE(shown("passkeys.row.pk-key"));
    EXPECT_FALSE(shown("passkeys.loading"));
    EXPECT_TRUE(harness.item("passkeys.add")->isEnabled());
    harness.screenshot("passkeys-failed-reload");

    // The next reload that works clears the text.
    server.http().clearScripts();
    harness.click(harness.item("passkeys.refresh"));
    ASSERT_TRUE(harness.waitFor([&] { return !shown("passkeys.error") && !screen->isLoading(); }));
}

// A server without the passkey routes answers the list as any unknown path: the screen says what
// that means, not the status. A 404 of a revoke (a passkey gone meanwhile) keeps its own text.
TEST_F(PasskeyManagementViewTest, AServerWithoutPasskeyRoutesIsSaidInASentence) {
    open("acct-1");
    server.http().script("GET", "/api/account/passkeys", {TestFault::answer(404, R"({"detail":"not found"})")}, true);
    harness.click(harness.item("passkeys.refresh"));
    ASSERT_TRUE(waitAdvancing([&] { return shown("passkeys.error") && !screen->isLoading(); }));
    EXPECT_EQ(text("passkeys.errorText"), "This server does not offer passkeys; keep signing in with your password.");
    harness.screenshot("passkeys-not-offered");

    server.http().clearScripts();
    server.http().script("POST", "/api/account/passkeys/pk-key/revoke", {TestFault::answer(404, R"({"detail":"not found"})")});
    revokeFromMenu("pk-key");
    // The text is part of the condition because the failed reload above has already put an error
    // on screen; shown alone could be true before the revoke is answered.
    ASSERT_TRUE(harness.waitFor([&] { return shown("passkeys.error") && text("passkeys.errorText").contains("404"); }))
        << text("passkeys.errorText").toStdString();
}

// Signing out disables Add but leaves the rows and their menus usable, so a revoke can still be
// asked for. It is answered with a reason and sends no request.
TEST_F(PasskeyManagementViewTest, SignedOutAddIsDisabledAndARevokeSaysWhy) {
    open("acct-1");
    // As after an operation that found the session gone: the list is still on screen.
    model->setConnected(false);
    ASSERT_TRUE(harness.waitFor([&] { return !harness.item("passkeys.add")->isEnabled(); }));
    // Cleared once the view has followed the sign-out, so the log holds only what the refresh and
    // the revoke below would send.
    server.http().clearLog();

    harness.click(harness.item("passkeys.refresh"));
    revokeFromMenu("pk-laptop");
    ASSERT_TRUE(harness.waitFor([&] { return shown("passkeys.error"); }));
    EXPECT_EQ(text("passkeys.errorText"), "Zorvane Share session is not signed in.");
    EXPECT_TRUE(server.http().requests().empty());
    EXPECT_EQ(serverPasskeyIDs(), (std::vector<std::string>{"pk-laptop", "pk-key"}));
    EXPECT_FALSE(screen->isLoading());
    harness.screenshot("passkeys-signed-out");
}

TEST_F(PasskeyManagementViewTest, ASignOutCuttingARevokeShortSaysSoButACutReloadSaysNothing) {
    open("acct-1");
    // Each request reaches the server, and the window signs out before its answer comes.
    const auto cutShort = [&](const char* method, const std::string& path, const std::function<void()>& start) {
        // The gate fixes the order of events. Waiting for one arrival proves that the request was
        // sent before the logout, and releasing it after the reset keeps the answer from coming
        // first.
        const auto gate = server.http().makeGate();
        server.http().script(method, path, {TestFault::hold(gate)});
        start();
        ASSERT_TRUE(gate->waitForArrivals(1));
        model->client().logout();
        model->resetToSignedOut();
        gate->release();
        ASSERT_TRUE(harness.waitFor([&] { return !screen->isLoading() && !model->hasRunningWork(); }));
        // Removes the hold, so the later sign-in and list requests get the server's normal
        // answers.
        server.http().clearScripts();
    };

    cutShort("GET", "/api/account/passkeys", [&] { harness.click(harness.item("passkeys.refresh")); });
    // The absence of an error cannot be waited for as a condition, so pending work is given its
    // chance first; an error that came late would then be seen.
    settle();
    EXPECT_FALSE(shown("passkeys.error"));

    // Signed in again; the revoke the user asked for did not happen, and the screen says so.
    saveSession("acct-1");
    model->refresh();
    waitForOverview(*model, 0);
    // The revoke starts with a right-click on this row, so it has to be back on screen first.
    ASSERT_TRUE(harness.waitFor([&] { return shown("passkeys.row.pk-key"); }));
    cutShort("POST", "/api/account/passkeys/pk-key/revoke", [&] { revokeFromMenu("pk-key"); });
    ASSERT_TRUE(harness.waitFor([&] { return shown("passkeys.error"); }));
    EXPECT_EQ(text("passkeys.errorText"), "The operation was cancelled.");
    harness.screenshot("passkeys-revoke-cancelled");
}

// The load succeeds with an empty list, which is not an error. Both footers stay, as they do not
// depend on there being rows.
TEST_F(PasskeyManagementViewTest, AnAccountWithoutPasskeysSeesTheEmptyStateAndBothFooters) {
    open("acct-2");
    EXPECT_TRUE(shown("passkeys.empty"));
    EXPECT_TRUE(shown("passkeys.footerStorage"));
    EXPECT_TRUE(shown("passkeys.footerWebsite"));
    const QImage empty = harness.screenshot("passkeys-empty");
    EXPECT_TRUE(showsItem(empty, harness.item("passkeys.empty")));
}

}  // namespace
