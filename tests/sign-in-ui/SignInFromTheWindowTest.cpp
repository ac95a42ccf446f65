// Where a window opens the sign-in sheet: its Photos page while signed out, over the real window,
// its real sharing model and the real test server.
#include "share-model-ui/ShareModelFixture.hpp"

#include "app/KestruneIntentNavigation.hpp"
#include "app/ui/SceneWindowModel.hpp"
#include "support/ZorvaneLoginPage.hpp"
#include "support/ui/QmlTestHarness.hpp"
#include "support/ui/WebEngineTesting.hpp"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace kestrune;
using namespace kestrune::testing;
using WindowSection = SceneWindowModel::Section;

namespace {

// Runs the sign-in sheet inside the real window, from the button on the Photos page to a closed
// sheet or a connected model. open() builds the sharing model, the window model and the view in
// that order, then selects Photos. What the models should find, such as the last account or a
// space, is set up before it. window->signInSheet() is null while no sheet is open, and the tests
// check it beside the visible item, so model and view have to agree.
class SignInFromTheWindowTest : public ShareModelFixture {
protected:
    void open() {
        model = makeModel();
        window = std::make_unique<SceneWindowModel>(roots.root() / "restoration", &intents);
        window->setShareModel(*model);
        harness = std::make_unique<QmlTestHarness>();
        ASSERT_TRUE(harness->load("SceneWindow", {{"viewModel", QVariant::fromValue(window.get())}}));
        window->selectSection(WindowSection::Photos);
    }
    // The view is bound to the window model, which in turn uses the sharing model and intents, so
    // they go in this order while those two still exist.
    ~SignInFromTheWindowTest() override {
        harness.reset();
        window.reset();
    }
    bool shown(const QString& objectName) const {
        QQuickItem* found = harness->find(objectName);
        return found && found->isVisible();
    }

    ZorvaneLoginPage loginPage{server};
    KestruneIntentNavigation intents;
    std::unique_ptr<ShareViewModel> model;
    std::unique_ptr<SceneWindowModel> window;
    std::unique_ptr<QmlTestHarness> harness;
};

TEST_F(SignInFromTheWindowTest, PhotosOffersTheSheetWhileSignedOutAndCancelOrEscapeCloseIt) {
    ZorvaneShareLastAccount::save(recordKeychain, "acct-1", "Ada", true);
    open();
    ASSERT_TRUE(pumpUntil([&] { return shown("connectView.signIn"); }));
    EXPECT_EQ(window->signInSheet(), nullptr);

    harness->click(harness->item("connectView.signIn"));
    ASSERT_TRUE(pumpUntil([&] { return shown("loginSheet"); }));
    ASSERT_NE(window->signInSheet(), nullptr);
    // The last account had a passkey: the sheet opens in passkey mode, greeting it.
    EXPECT_FALSE(window->signInSheet()->usePasswordSignIn());
    EXPECT_EQ(window->signInSheet()->lastAccountText(), "Last account: @Ada");
    harness->screenshot("window-sign-in-sheet");

    harness->click(harness->item("loginSheet.cancel"));
    // Both have to go: a sheet model without an item, or an item left behind without its model,
    // would fail here.
    ASSERT_TRUE(pumpUntil([&] { return window->signInSheet() == nullptr && !shown("loginSheet"); }));

    // Escape is the sheet's Cancel too.
    harness->click(harness->item("connectView.signIn"));
    ASSERT_TRUE(pumpUntil([&] { return shown("loginSheet"); }));
    QTest::keyClick(harness->window(), Qt::Key_Escape);
    ASSERT_TRUE(pumpUntil([&] { return window->signInSheet() == nullptr && !shown("loginSheet"); }));
    // Neither way of closing the sheet leaves the sharing model with work under way.
    EXPECT_FALSE(model->isBusy());
}

TEST_F(SignInFromTheWindowTest, DoneOnTheLoginPageConnectsTheWindowWithThePagesSession) {
    libraries.addSpace("acct-1", "s-trips", "Trips", "owner");
    open();
    harness->click(harness->item("connectView.signIn"));
    // The sheet exists only once the click is handled, hence the null check first. Waiting for the
    // prepared session puts the cookie below into the store after the preparation, not during it.
    ASSERT_TRUE(pumpUntil([&] { return window->signInSheet() && window->signInSheet()->isSessionPrepared(); }));
    // The user signed in on the page: its session cookie is in the web view's store.
    webView.setCookie(server.sessionCookie(server.signIn("acct-1")));
    harness->click(harness->item("loginSheet.done"));
    ASSERT_TRUE(waitAdvancing([&] { return model->isConnected() && !model->isBusy(); }));
    // The sheet closes by itself once the session is taken over; the test never cancels it.
    EXPECT_EQ(window->signInSheet(), nullptr);
    EXPECT_EQ(model->authenticatedAccountID(), "acct-1");
    ASSERT_TRUE(pumpUntil([&] { return !shown("connectView.signIn"); }));
}

}  // namespace
