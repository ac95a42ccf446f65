// The connect view over a real sharing model whose saved session is restored against the test
// server: each of its faces as the restore leaves it, clicked as a user would.
#include "share-model-ui/ShareModelFixture.hpp"
#include "support/ui/QmlTestHarness.hpp"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

using namespace kestrune;
using namespace kestrune::testing;

namespace {

// What the view shows: its description and which actions it offers.
struct Face {
    QString description;
    bool progress = false;
    bool retry = false;
    bool signIn = false;
    // Sign In is the prominent action when it is the only one.
    bool signInProminent = false;

    bool operator==(const Face&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Face& face) {
    return out << '"' << face.description.toStdString() << "\" progress " << face.progress << " retry " << face.retry
               << " signIn " << face.signIn << " prominent " << face.signInProminent;
}

const QString restoringText = QStringLiteral("Restoring your saved sign-in…");
const QString unavailableText =
    QStringLiteral("Connection is temporarily unavailable. Your saved sign-in has been kept.");
const QString signInText = QStringLiteral("Sign in to view Photos and Collections.");

const Face restoring{restoringText, true, false, false, false};
const Face unavailable{unavailableText, false, true, true, false};
const Face signInNeeded{signInText, false, false, true, true};

class LibraryConnectViewTest : public ShareModelFixture {
protected:
    // The view over `model`, in a window of its own the size of a tab.
    std::unique_ptr<QmlTestHarness> show(ShareViewModel& model) {
        auto harness = std::make_unique<QmlTestHarness>();
        EXPECT_NE(harness->load(QStringLiteral("LibraryConnectView"),
                                {{QStringLiteral("shareModel"), QVariant::fromValue(&model)},
                                 {QStringLiteral("implicitWidth"), 640},
                                 {QStringLiteral("implicitHeight"), 420}}),
                  nullptr);
        return harness;
    }

    static Face faceOf(const QmlTestHarness& harness) {
        const auto shown = [&](const char* name) { return harness.item(QString::fromLatin1(name))->isVisible(); };
        QQuickItem* signIn = harness.item(QStringLiteral("connectView.signIn"));
        return {harness.item(QStringLiteral("connectView.description"))->property("text").toString(),
                shown("connectView.progress"), shown("connectView.retry"), signIn->isVisible(),
                signIn->isVisible() && signIn->property("highlighted").toBool()};
    }

    std::size_t sessionChecks() { return server.http().requestsTo("GET", "/api/me").size(); }
};

}  // namespace

TEST_F(LibraryConnectViewTest, EachFaceFollowsTheRestoreAndItsSignInAsksTheWindow) {
    struct Row {
        std::string name;
        // Before the restore.
        std::function<void()> arrange;
        // After it, while its answer is held when `held` is set.
        std::function<void(ShareViewModel&)> then;
        bool held;
        Face face;
    };
    auto gate = std::make_shared<TestGate>();
    const Row rows[] = {
        {"a network drop keeps the saved sign-in",
         [this] {
             saveSession("acct-1");
             server.http().script("GET", "/api/me", {TestFault::drop()}, true);
         },
         {}, false, unavailable},
        {"the server ended the session",
         [this] { server.expireSession(saveSession("acct-1")); }, {}, false, signInNeeded},
        {"nothing saved", [] {}, {}, false, signInNeeded},
        {"an error left by another operation after the attempt", [] {},
         [](ShareViewModel& model) { model.setErrorMessage("The album could not be loaded."); }, false,
         signInNeeded},
        {"a restore under way, whatever error is shown meanwhile",
         [this, gate] {
             saveSession("acct-1");
             server.http().script("GET", "/api/me", {TestFault::hold(gate)});
         },
         [](ShareViewModel& model) { model.setErrorMessage("The album could not be loaded."); }, true, restoring},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        vault.remove();
        server.http().clearScripts();
        row.arrange();
        auto model = makeModel();
        auto harness = show(*model);
        QSignalSpy signInRequests(harness->root(), SIGNAL(signInRequested()));
        // Before any restore the view asks for a sign-in.
        EXPECT_EQ(faceOf(*harness), signInNeeded);

        model->restoreSavedSession();
        if (row.held) {
            ASSERT_TRUE(gate->waitForArrivals(1));
        } else {
            ASSERT_TRUE(waitAdvancing([&] { return !model->isBusy(); }));
        }
        if (row.then) row.then(*model);
        ASSERT_TRUE(harness->waitFor([&] { return faceOf(*harness) == row.face; })) << faceOf(*harness);
        EXPECT_FALSE(model->isConnected());
        QQuickItem* progress = harness->item(QStringLiteral("connectView.progress"));
        if (row.face.progress) {
            // The style fades the indicator in: wait for it, so the picture shows what a user sees.
            ASSERT_TRUE(harness->waitFor(
                [&] { return progress->property("contentItem").value<QQuickItem*>()->opacity() == 1.0; }));
        }
        const QImage shot = harness->screenshot(QString::fromStdString("connect-view-" + std::to_string(&row - rows)));
        EXPECT_EQ(showsItem(shot, progress), row.face.progress);
        EXPECT_TRUE(showsItem(shot, harness->item(QStringLiteral("connectView.symbol"))));
        EXPECT_TRUE(showsItem(shot, harness->item(QStringLiteral("connectView.title"))));

        // Sign In is the window's: the view only asks for it and starts nothing itself.
        if (row.face.signIn) {
            const std::size_t requests = server.http().requests().size();
            harness->click(harness->item(QStringLiteral("connectView.signIn")));
            EXPECT_EQ(signInRequests.count(), 1);
            EXPECT_FALSE(model->isBusy());
            EXPECT_EQ(server.http().requests().size(), requests);
        }
        if (row.held) {
            gate->release();
            ASSERT_TRUE(waitAdvancing([&] { return !model->isBusy(); }));
            EXPECT_TRUE(model->isConnected());
        }
    }
}

TEST_F(LibraryConnectViewTest, RetryRestoresTheSavedSessionAgain) {
    saveSession("acct-1");
    server.http().script("GET", "/api/me", {TestFault::drop()}, true);
    auto model = makeModel();
    auto harness = show(*model);
    model->restoreSavedSession();
    ASSERT_TRUE(waitAdvancing([&] { return !model->isBusy(); }));
    ASSERT_TRUE(harness->waitFor([&] { return faceOf(*harness) == unavailable; })) << faceOf(*harness);

    // The network is back, and the retry's session check is held so that its face shows.
    const std::size_t checks = sessionChecks();
    auto gate = std::make_shared<TestGate>();
    server.http().clearScripts();
    server.http().script("GET", "/api/me", {TestFault::hold(gate)});
    harness->click(harness->item(QStringLiteral("connectView.retry")));
    ASSERT_TRUE(gate->waitForArrivals(1));
    ASSERT_TRUE(harness->waitFor([&] { return faceOf(*harness) == restoring; })) << faceOf(*harness);
    EXPECT_EQ(sessionChecks(), checks + 1);

    gate->release();
    ASSERT_TRUE(waitAdvancing([&] { return model->isConnected() && !model->isBusy(); }));
    EXPECT_EQ(sessionChecks(), checks + 1);
    EXPECT_EQ(model->authenticatedAccountID(), std::optional<std::string>("acct-1"));
}
