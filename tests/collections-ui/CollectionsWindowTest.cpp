// The Collections section of a composed window, offscreen, over the real sharing model and test
// server, driven with real clicks and keys: the albums, a new album, its page and the way back.
#include "share-model-ui/ShareModelFixture.hpp"

#include "app/KestruneIntentNavigation.hpp"
#include "app/ui/SceneWindowModel.hpp"
#include "support/ui/QmlTestHarness.hpp"

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace kestrune;
using namespace kestrune::testing;

namespace {

// Runs the composed QML window against the test server and checks what a user would see and what
// gets stored along the way. Each test seeds a session if it wants one, calls open() to build the
// sharing model, the window model and the QML scene, then drives items found by object name.
// Clicks and keys take effect through the event loop, so results are polled with a wait before
// they are asserted. Assertions compare three views of one state: visible items, the page model,
// and the window's restoration snapshot.
class CollectionsWindowTest : public ShareModelFixture {
protected:
    // The QML scene goes before the window model it was given as its viewModel, and both go before
    // the sharing model, which the window received by reference and which outlives this body as a
    // member.
    ~CollectionsWindowTest() override {
        harness.reset();
        window.reset();
    }
    void SetUp() override {
        libraries.addSpace("acct-1", "s-1", "Photos", "owner");
        libraries.addSpace("acct-1", "g-1", "Trips", "editor", "gallery");
        ZorvaneLibraryServerState& server = libraries.library("acct-1");
        server.setPersonalVault("vault", "a1");
        server.addPersonalAlbum("a1", "Summer");
        server.setPreferences({{"photos_sort", "capture"}, {"photos_filter", "all"}, {"people_enabled", false}});
    }
    // A test that wants to be signed in has to call saveSession first; without it the window comes
    // up signed out. The sharing model is handed to the window before the QML loads, so the
    // scene's first bindings already see it.
    void open() {
        model = makeModel();
        window = std::make_unique<SceneWindowModel>(roots.root() / "restoration", &intents);
        window->setShareModel(*model);
        harness = std::make_unique<QmlTestHarness>();
        ASSERT_TRUE(harness->load("SceneWindow", {{"viewModel", QVariant::fromValue(window.get())}}));
        window->adoptSceneIdentifier("6E3B4D5F-2071-4C8B-AD9E-1F203A4B5C6D");
    }
    bool shown(const QString& objectName) const {
        // An item that was never created counts as not shown. QQuickItem's visibility is the
        // effective one, so an item inside a hidden parent is not shown either.
        QQuickItem* found = harness->find(objectName);
        return found && found->isVisible();
    }
    // An item of the Collections page: the Photos page has items of the same names.
    static QQuickItem* under(QQuickItem* root, const QString& objectName) {
        // A null root gives null, so inPage can be polled before the page exists. The search walks
        // visual children depth first and returns the first match.
        if (!root) return nullptr;
        for (QQuickItem* child : root->childItems()) {
            if (child->objectName() == objectName) return child;
            if (QQuickItem* found = under(child, objectName)) return found;
        }
        return nullptr;
    }
    QQuickItem* inPage(const QString& objectName) const { return under(harness->find("page.collections"), objectName); }
    CollectionsRootModel* page() const { return window->collectionsModel(); }
    // Page, stored bootstrap and no load under way are all needed: during a reload the earlier
    // bootstrap is still there, and only loading() tells the two states apart.
    bool loaded() const { return page() && page()->state().bootstrap && !page()->loading(); }
    // The top page's title once the stack has settled there.
    QString topTitle() const {
        QQuickItem* stack = harness->find("collections.stack");
        // While the stack is moving the answer is empty, which matches no expected name, so a
        // polling test keeps waiting until the transition ends.
        if (!stack || stack->property("busy").toBool()) return {};
        auto* top = stack->property("currentItem").value<QQuickItem*>();
        if (!top) return {};
        // This is the page's object name, such as "collections.page.sharedAlbum:g-1", and not the
        // text in its header.
        return top->objectName();
    }

    KestruneIntentNavigation intents;
    std::unique_ptr<ShareViewModel> model;
    std::unique_ptr<SceneWindowModel> window;
    std::unique_ptr<QmlTestHarness> harness;
};

TEST_F(CollectionsWindowTest, CreateAnAlbumOpenItAndComeBack) {
    saveSession("acct-1");
    open();
    ASSERT_TRUE(waitAdvancing([&] { return model->isConnected() && page() && !model->isBusy(); }));
    // Hidden, the page waits (Photos, shown, asks for the bootstrap, never for the recent uploads).
    EXPECT_EQ(server.http().requestsTo("GET", "/api/library/recent-uploads").size(), 0u);

    harness->click(harness->item("sectionButton.collections"));
    ASSERT_TRUE(harness->waitFor([&] { return loaded() && shown("collections.album.personal.a1"); }));
    EXPECT_TRUE(shown("collections.album.shared.g-1"));
    EXPECT_FALSE(shown("collections.loadError"));
    harness->screenshot("collections-albums");

    // "+", a name typed, Enter.
    harness->click(harness->item("collections.createAlbum"));
    ASSERT_TRUE(harness->waitFor([&] { return shown("collections.albumName"); }));
    QQuickItem* field = harness->item("collections.albumName");
    // Key events go to the item with focus, so letters typed before the field has it would be
    // lost.
    ASSERT_TRUE(harness->waitFor([&] { return field->hasActiveFocus(); }));
    for (const char letter : std::string("Road Trip")) QTest::keyClick(harness->window(), letter);
    // The draft already holds the full name before Return is pressed, so typing alone writes it to
    // the snapshot.
    EXPECT_EQ(window->restoration()->restoration().snapshot().drafts.at("album.name"), "Road Trip");
    harness->screenshot("collections-new-album");
    harness->key(Qt::Key_Return);
    ASSERT_TRUE(harness->waitFor([&] { return !shown("collections.createAlbumDialog") && loaded(); }));
    // Three rows become four: Summer, the new album, then the shared Photos and Trips. Personal
    // albums come first, which puts the new one at index 1.
    ASSERT_TRUE(harness->waitFor([&] { return page()->albums()->rowCount() == 4; }));
    // The test does not choose the new album's id, so it is read from the row and used to build
    // the object names below.
    const std::string created = page()->albums()->rows()[1].albumID;
    EXPECT_EQ(page()->albums()->rows()[1].title, "Road Trip");
    const QString row = "collections.album.personal." + QString::fromStdString(created);
    ASSERT_TRUE(harness->waitFor([&] { return shown(row); }));

    // Its page, with its title; Back returns.
    harness->click(harness->item(row));
    ASSERT_TRUE(harness->waitFor([&] { return topTitle() == "collections.page.personalAlbum:" + QString::fromStdString(created); }));
    EXPECT_EQ(window->restoration()->restoration().snapshot().collectionPath,
              std::vector<CollectionRoute>{CollectionRoute::personalAlbum(created)});
    ASSERT_TRUE(harness->waitFor([&] { return shown("collections.pageTitle"); }));
    EXPECT_EQ(harness->item("collections.pageTitle")->property("text").toString(), "Road Trip");
    harness->screenshot("collections-album-page");
    harness->click(harness->item("collections.back"));
    ASSERT_TRUE(harness->waitFor([&] { return topTitle() == "collections.root"; }));
    EXPECT_TRUE(window->restoration()->restoration().snapshot().collectionPath.empty());

    // The shared album by click, then Alt+Left.
    harness->click(harness->item("collections.album.shared.g-1"));
    ASSERT_TRUE(harness->waitFor([&] { return topTitle() == "collections.page.sharedAlbum:g-1"; }));
    harness->key(Qt::Key_Left, Qt::AltModifier);
    ASSERT_TRUE(harness->waitFor([&] { return topTitle() == "collections.root"; }));

    // F5 loads again.
    const std::size_t before = server.http().requestsTo("GET", "/api/library/bootstrap").size();
    harness->key(Qt::Key_F5);
    ASSERT_TRUE(waitFor([&] { return server.http().requestsTo("GET", "/api/library/bootstrap").size() == before + 1; }));
    ASSERT_TRUE(waitFor([&] { return loaded() && !model->hasRunningWork(); }));
}

// The window's path comes back on a new page: a relaunch restores the map page, and an intent's
// album request opens that album after the first load.
TEST_F(CollectionsWindowTest, TheOpenPageComesBackOnTheNextIdentity) {
    saveSession("acct-1");
    open();
    ASSERT_TRUE(waitAdvancing([&] { return model->isConnected() && page() && !model->isBusy(); }));
    // Written before the section is first opened, since the page takes up the saved path after its
    // first successful load. Both entries can be shown, so nothing is cut and the map ends on top
    // of Summer.
    window->restoration()->restoration().update("acct-1", [](SceneSnapshot& snapshot) {
        snapshot.collectionPath = {CollectionRoute::personalAlbum("a1"), CollectionRoute::map()};
    });
    harness->click(harness->item("sectionButton.collections"));
    ASSERT_TRUE(harness->waitFor([&] { return loaded() && topTitle() == "collections.page.map"; }));
    EXPECT_EQ(page()->pathTitles(), (QStringList{"Summer", "Map"}));
    harness->screenshot("collections-restored-map");

    // QPointer turns null when the old page is destroyed. A raw pointer could equal a new page
    // allocated at the same address, and the wait below would then never see a change.
    const QPointer<CollectionsRootModel> before = page();
    window->restoration()->restoration().incrementPresentationRevision();
    ASSERT_TRUE(harness->waitFor([&] { return page() != before && loaded() && topTitle() == "collections.page.map"; }));
    // The whole path came back, the album beneath as well as the map on top.
    EXPECT_EQ(page()->collectionPath().size(), 2u);
}

TEST_F(CollectionsWindowTest, SignedOutShowsTheConnectView) {
    open();
    window->selectSection(SceneWindowModel::Section::Collections);
    // Signed out there is still a page model, but its section offers the connect view in place of
    // the stack.
    ASSERT_TRUE(harness->waitFor([&] { return page() && inPage("connectView.signIn") && inPage("connectView.signIn")->isVisible(); }));
    EXPECT_FALSE(shown("collections.stack"));
    harness->screenshot("collections-signed-out");
    harness->click(inPage("connectView.signIn"));
    EXPECT_TRUE(harness->waitFor([&] { return window->signInSheet() != nullptr; }));
}

}  // namespace
