// The library's Settings sheet on the Collections page, offscreen over the real sharing model and
// test server: its sections with and without the library's preferences, Passkeys inside the sheet,
// the storage section, the "Process People" choice and the saves as the server receives them, one
// at a time, and Sign Out.
#include "CollectionsRootFixture.hpp"

#include "support/TestGate.hpp"
#include "support/ui/QmlTestHarness.hpp"

#include <QQuickItem>
#include <QQuickWindow>

#include <nlohmann/json.hpp>

using namespace kestrune;
using namespace kestrune::testing;

namespace {

class LibrarySettingsViewTest : public CollectionsRootFixture {
protected:
    ~LibrarySettingsViewTest() override { harness.reset(); }

    // The page shown and loaded, with its Settings sheet open.
    void openSheet() {
        makePage();
        harness = std::make_unique<QmlTestHarness>();
        ASSERT_TRUE(harness->load("CollectionsRootView", {{"viewModel", QVariant::fromValue(page.get())}}));
        fitWindow();
        waitIdle();
        QMetaObject::invokeMethod(harness->root(), "openSettings");
        ASSERT_TRUE(harness->waitFor([&] { return shown("settings.form"); }));
    }
    // A window as large as a desktop gives the page.
    void fitWindow() {
        harness->window()->resize(800, 700);
        qobject_cast<QQuickItem*>(harness->root())->setSize(QSizeF(800, 700));
        settle();
    }
    bool shown(const QString& objectName) const {
        QQuickItem* found = harness->find(objectName);
        return found && found->isVisible();
    }
    QString text(const QString& objectName) const { return harness->item(objectName)->property("text").toString(); }
    bool toggleOn() const { return harness->item("settings.peopleToggle")->property("checked").toBool(); }
    std::vector<nlohmann::json> preferenceBodies() {
        std::vector<nlohmann::json> bodies;
        for (const auto& request : server.http().requestsTo("PUT", "/api/library/preferences")) {
            bodies.push_back(nlohmann::json::parse(request.body));
        }
        return bodies;
    }

    std::unique_ptr<QmlTestHarness> harness;
};

TEST_F(LibrarySettingsViewTest, PasskeysStorageIndexNowAndSignOut) {
    openSheet();
    // The fixture's preferences: recognition on in the server's cloud.
    EXPECT_TRUE(shown("settings.people"));
    EXPECT_FALSE(shown("settings.unavailable"));
    EXPECT_TRUE(toggleOn());
    EXPECT_EQ(text("settings.processing"), "Cloud (this server)");
    EXPECT_TRUE(shown("settings.indexNow"));
    EXPECT_FALSE(shown("settings.localNote"));
    EXPECT_TRUE(shown("settings.privacy"));
    // The storage section measures as it shows.
    CacheSettingsSectionModel* storage = page->settings()->cacheSection();
    ASSERT_TRUE(harness->waitFor([&] { return storage->hasSize(); }));
    ASSERT_TRUE(harness->waitFor([&] { return shown("cacheSection"); }));
    harness->screenshot("settings-sheet");

    harness->click(harness->item("settings.indexNow"));
    ASSERT_TRUE(waitFor([&] { return library().reindexCount() == 1; }));

    // Passkeys opens inside the sheet; Back returns to the form.
    harness->click(harness->item("settings.passkeys"));
    ASSERT_TRUE(harness->waitFor([&] { return shown("passkeyManagement") && shown("settings.back"); }));
    ASSERT_TRUE(waitFor([&] { return !model->hasRunningWork(); }));
    harness->screenshot("settings-passkeys");
    harness->click(harness->item("settings.back"));
    ASSERT_TRUE(harness->waitFor([&] { return !harness->find("passkeyManagement") && shown("settings.form"); }));

    // Sign Out closes the sheet before the server has answered; then the connect view shows,
    // the server got the logout and the saved session is gone.
    auto logoutGate = std::make_shared<TestGate>();
    server.http().script("POST", "/api/auth/logout", {TestFault::hold(logoutGate)});
    harness->click(harness->item("settings.signOut"));
    EXPECT_EQ(page->settings(), nullptr);
    ASSERT_TRUE(harness->waitFor([&] { return !harness->find("settings.form"); }));
    ASSERT_TRUE(waitFor([&] { return !model->isConnected(); }));
    ASSERT_TRUE(harness->waitFor([&] { return shown("connectView.signIn"); }));
    EXPECT_FALSE(vault.load());
    ASSERT_TRUE(logoutGate->waitForArrivals(1));
    logoutGate->release();
    model->client().waitForServerLogout();
    EXPECT_EQ(server.http().requestsTo("POST", "/api/auth/logout").size(), 1u);
    harness->screenshot("settings-signed-out");
}

TEST_F(LibrarySettingsViewTest, WithoutPreferencesOnlyTheNoteAndSignOut) {
    // The first load fails, so no preferences are known.
    server.http().script("GET", "/api/library/bootstrap", {TestFault::answer(404, R"({"detail":"Not here"})")});
    openSheet();
    EXPECT_TRUE(shown("settings.unavailable"));
    EXPECT_EQ(text("settings.unavailable"), "Library settings could not be loaded. You can still sign out.");
    EXPECT_FALSE(shown("settings.people"));
    EXPECT_FALSE(shown("settings.privacy"));
    EXPECT_TRUE(harness->item("settings.signOut")->isEnabled());
    harness->screenshot("settings-without-preferences");
    // Done closes it.
    harness->click(harness->item("settings.done"));
    ASSERT_TRUE(harness->waitFor([&] { return !harness->find("settings.form"); }));
    EXPECT_EQ(page->settings(), nullptr);
}

TEST_F(LibrarySettingsViewTest, TurningOnWithoutAModeAsksHow) {
    library().setPreferences({{"photos_sort", "capture"}, {"photos_filter", "all"}, {"people_enabled", false}});
    openSheet();
    EXPECT_FALSE(toggleOn());

    // Cancel leaves it off and sends nothing; so does Escape.
    harness->click(harness->item("settings.peopleToggle"));
    ASSERT_TRUE(harness->waitFor([&] { return shown("settings.chooseCloud"); }));
    EXPECT_FALSE(harness->item("settings.chooseLocal")->isEnabled());
    EXPECT_EQ(text("settings.chooseLocal"), "On This Computer — Not Available Yet");
    harness->screenshot("settings-process-people");
    harness->click(harness->item("settings.chooseCancel"));
    ASSERT_TRUE(harness->waitFor([&] { return !shown("settings.chooseCloud"); }));
    harness->click(harness->item("settings.peopleToggle"));
    ASSERT_TRUE(harness->waitFor([&] { return shown("settings.chooseCloud"); }));
    harness->key(Qt::Key_Escape);
    ASSERT_TRUE(harness->waitFor([&] { return !shown("settings.chooseCloud"); }));
    EXPECT_TRUE(shown("settings.form"));
    EXPECT_FALSE(toggleOn());
    EXPECT_TRUE(preferenceBodies().empty());

    // Cloud turns it on and sends both values; the page loads again after the save.
    const std::size_t loads = requests("GET", "/api/library/bootstrap");
    harness->click(harness->item("settings.peopleToggle"));
    ASSERT_TRUE(harness->waitFor([&] { return shown("settings.chooseCloud"); }));
    harness->click(harness->item("settings.chooseCloud"));
    ASSERT_TRUE(waitFor([&] { return requests("GET", "/api/library/bootstrap") == loads + 1; }));
    waitIdle();
    EXPECT_EQ(preferenceBodies(), (std::vector<nlohmann::json>{{{"people_enabled", true}, {"people_mode", "cloud"}}}));
    EXPECT_TRUE(toggleOn());
    EXPECT_TRUE(shown("settings.indexNow"));
    EXPECT_EQ(library().preferences()["people_mode"], "cloud");
}

TEST_F(LibrarySettingsViewTest, OneSaveAtATimeAndAFailureShowsWhatTheServerKept) {
    library().setPreferences({{"photos_sort", "capture"}, {"photos_filter", "all"}, {"people_enabled", true},
                              {"people_mode", "local"}});
    openSheet();
    EXPECT_EQ(text("settings.processing"), "On This Computer");
    EXPECT_TRUE(shown("settings.localNote"));
    EXPECT_FALSE(shown("settings.indexNow"));

    // Off is held at the server; on, off, on meanwhile: only the last goes after it.
    auto gate = std::make_shared<TestGate>();
    server.http().script("PUT", "/api/library/preferences", {TestFault::hold(gate)});
    harness->click(harness->item("settings.peopleToggle"));
    ASSERT_TRUE(gate->waitForArrivals(1));
    for (int i = 0; i < 3; ++i) harness->click(harness->item("settings.peopleToggle"));
    EXPECT_TRUE(toggleOn());
    settle();
    EXPECT_EQ(server.http().requestsTo("PUT", "/api/library/preferences").size(), 1u) << "only the held one";
    gate->release();
    ASSERT_TRUE(waitFor([&] { return preferenceBodies().size() == 2 && !page->settings()->saving(); }));
    waitIdle();
    EXPECT_EQ(preferenceBodies(), (std::vector<nlohmann::json>{{{"people_enabled", false}, {"people_mode", "local"}},
                                                               {{"people_enabled", true}, {"people_mode", "local"}}}));
    EXPECT_EQ(library().preferences()["people_enabled"], true);
    EXPECT_TRUE(toggleOn());

    // A refused save puts the toggle back to what the server kept and says why under the section;
    // the page loads again all the same.
    server.http().script("PUT", "/api/library/preferences",
                         {TestFault::answer(422, R"({"detail":"Recognition is switched off by the administrator"})")});
    const std::size_t loads = requests("GET", "/api/library/bootstrap");
    harness->click(harness->item("settings.peopleToggle"));
    ASSERT_TRUE(harness->waitFor([&] { return shown("settings.peopleError"); }));
    EXPECT_TRUE(toggleOn());
    EXPECT_NE(text("settings.peopleError").indexOf("administrator"), -1);
    ASSERT_TRUE(waitFor([&] { return requests("GET", "/api/library/bootstrap") == loads + 1; }));
    waitIdle();
    EXPECT_EQ(library().preferences()["people_enabled"], true);
    harness->screenshot("settings-save-failed");
}

}  // namespace
