// The row of controls over the Photos grid on the real view with real clicks, against the test
// server: the title and its album line, the pickers and what a new order or media filter sends,
// Select/Done and Escape, and the selection's bulk actions.
#include "PhotosRootFixture.hpp"

#include "support/ui/QmlTestHarness.hpp"

#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <chrono>
#include <thread>

using namespace kestrune;
using namespace kestrune::testing;

namespace {

class PhotosTopBarTest : public PhotosRootFixture {
protected:
    ~PhotosTopBarTest() override {
        harness.reset();
        server.http().stop();
    }

    void show(const std::function<void(SceneSnapshot&)>& edit = {}) {
        openWindow("scene", false, edit);
        loadedPage();
        harness = std::make_unique<QmlTestHarness>();
        QQuickWindow* window = harness->load(QStringLiteral("PhotosRootView"),
                                             {{QStringLiteral("viewModel"), QVariant::fromValue(page.get())}});
        ASSERT_TRUE(window);
        window->resize(480, 640);
        qobject_cast<QQuickItem*>(harness->root())->setSize(QSizeF(480, 640));
        harness->window()->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(harness->window()));
        // A fresh window's first load asks once more with the server's choice and drops the first
        // answer, which the server may log only after the page is loaded.
        ASSERT_TRUE(waitFor([&] { return photoRequests() == 2; }));
    }

    QQuickItem* item(const char* name) const { return harness->item(QString::fromLatin1(name)); }
    QString text(const char* name) const { return item(name)->property("text").toString(); }
    bool shown(const char* name) const {
        QQuickItem* found = harness->find(QString::fromLatin1(name));
        return found && found->isVisible();
    }
    // Opens the menu behind `button` and clicks its entry `entry`.
    void choose(const char* button, const char* entry) {
        harness->click(item(button));
        QQuickItem* target = nullptr;
        ASSERT_TRUE(harness->waitFor([&] {
            target = harness->find(QString::fromLatin1(entry));
            return target && target->isVisible() && target->height() > 0;
        })) << entry;
        ASSERT_TRUE(target->isEnabled()) << entry;
        harness->click(target);
        ASSERT_TRUE(harness->waitFor([&] { return !target->isVisible(); }));
    }
    std::vector<nlohmann::json> preferenceUpdates() {
        std::vector<nlohmann::json> bodies;
        for (const auto& request : server.http().requestsTo("PUT", "/api/library/preferences")) bodies.push_back(request.json());
        return bodies;
    }
    // Menu entries live in their menu, out of the window's items until it opens.
    QObject* entry(const char* name) const {
        QObject* found = harness->root()->findChild<QObject*>(QString::fromLatin1(name));
        if (!found) ADD_FAILURE() << "no entry named " << name;
        return found;
    }
    bool checked(const char* name) const { return entry(name)->property("checked").toBool(); }
    QString icon(const char* name) const {
        return QQmlProperty::read(entry(name), QStringLiteral("icon.source")).toUrl().toString();
    }
    // The page loaded `count` times since `loads` and is idle again: a change reloads only once
    // the server has answered its update.
    void waitForLoads(std::size_t loads, std::size_t count) {
        ASSERT_TRUE(waitFor([&] { return photoRequests() >= loads + count; }));
        waitIdle();
    }
    void select(const std::vector<std::string>& ids) {
        for (const auto& id : ids) harness->click(harness->item(QString::fromStdString("photos.cell." + id)));
    }

    std::unique_ptr<QmlTestHarness> harness;
};

}  // namespace

TEST_F(PhotosTopBarTest, TitleSelectDoneEscapeAndTheSelectionMenuFollowTheSelection) {
    addPhoto("a");
    addPhoto("b");
    show();
    EXPECT_TRUE(shown("photos.topBar"));
    EXPECT_EQ(text("photos.title"), QStringLiteral("Photos"));
    EXPECT_EQ(text("photos.select"), QStringLiteral("Select"));
    EXPECT_FALSE(shown("photos.selectionMenu"));
    EXPECT_TRUE(showsItem(harness->screenshot(QStringLiteral("photos-top-bar")), item("photos.title")));

    harness->click(item("photos.select"));
    ASSERT_TRUE(page->selecting());
    EXPECT_EQ(text("photos.title"), QStringLiteral("0 Selected"));
    EXPECT_EQ(text("photos.select"), QStringLiteral("Done"));
    EXPECT_FALSE(shown("photos.selectionMenu"));

    select({"a", "b"});
    ASSERT_EQ(page->selected().size(), 2u);
    EXPECT_EQ(text("photos.title"), QStringLiteral("2 Selected"));
    EXPECT_TRUE(shown("photos.selectionMenu"));
    EXPECT_TRUE(showsItem(harness->screenshot(QStringLiteral("photos-top-bar-selecting")), item("photos.selectionMenu")));

    // Done leaves and empties the selection.
    harness->click(item("photos.select"));
    EXPECT_FALSE(page->selecting());
    EXPECT_TRUE(page->selected().empty());
    EXPECT_EQ(text("photos.title"), QStringLiteral("Photos"));

    // Escape does as Done; outside selection mode it does nothing.
    harness->click(item("photos.select"));
    select({"a"});
    page->setSelectionDragActive(true);
    QTest::keyClick(harness->window(), Qt::Key_Escape);
    EXPECT_FALSE(page->selecting());
    EXPECT_TRUE(page->selected().empty());
    EXPECT_FALSE(page->selectionDragActive());
    QTest::keyClick(harness->window(), Qt::Key_Escape);
    EXPECT_FALSE(page->selecting());

    // The bar steps aside while the viewer shows an item of this grid.
    page->openViewer(QStringLiteral("a"));
    ASSERT_TRUE(presenter.isPresenting("photos"));
    EXPECT_FALSE(shown("photos.topBar"));
    presenter.reset();
    EXPECT_TRUE(shown("photos.topBar"));
}

TEST_F(PhotosTopBarTest, AlbumLineMenuIconAndAlbumEntriesFollowTheFilter) {
    library().setPersonalVault("vault", "a1");
    library().addPersonalAlbum("a1", "Trips <b>2024</b>");
    library().addPersonalAlbum("a2", "Pets");
    addPhoto("a");
    library().addItemToPersonalAlbum("a1", "a");
    show();

    EXPECT_FALSE(shown("photos.albumSummary"));
    EXPECT_EQ(icon("photos.menu"), QStringLiteral("line.3.horizontal.svg"));
    EXPECT_EQ(icon("photos.menu.allPhotos"), QStringLiteral("checkmark.svg"));
    EXPECT_TRUE(item("photos.add")->isEnabled());

    // The sheet from the bar: one album chosen names it, as plain text.
    harness->click(item("photos.menu"));
    QQuickItem* chooseAlbums = nullptr;
    ASSERT_TRUE(harness->waitFor([&] {
        chooseAlbums = harness->find(QStringLiteral("photos.menu.chooseAlbums"));
        return chooseAlbums && chooseAlbums->isVisible() && chooseAlbums->height() > 0;
    }));
    EXPECT_EQ(chooseAlbums->property("text").toString(), QStringLiteral("Choose Albums…"));
    harness->click(chooseAlbums);
    ASSERT_TRUE(harness->waitFor([&] { return page->showingAlbumFilter(); }));
    const std::size_t loads = photoRequests();
    page->topBar()->albumFilterSheet()->toggle(0);
    page->topBar()->albumFilterSheet()->apply();
    waitIdle();
    EXPECT_FALSE(page->showingAlbumFilter());
    EXPECT_EQ(page->albumFilterTokens(), LibraryAlbumFilter{"p:a1"});
    EXPECT_EQ(photoRequests(), loads + 1);
    EXPECT_EQ(server.http().requestsTo("GET", "/api/library/photos").back().params.count("albums"), 1u);
    ASSERT_TRUE(harness->waitFor([&] { return shown("photos.albumSummary"); }));
    EXPECT_EQ(text("photos.albumSummary"), QStringLiteral("Trips <b>2024</b>"));
    EXPECT_EQ(item("photos.albumSummary")->property("textFormat").toInt(), int(Qt::PlainText));
    EXPECT_EQ(icon("photos.menu"), QStringLiteral("line.3.horizontal.decrease.svg"));
    EXPECT_EQ(icon("photos.menu.allPhotos"), QString());
    EXPECT_TRUE(showsItem(harness->screenshot(QStringLiteral("photos-top-bar-album-filter")), item("photos.albumSummary")));

    // Two albums are counted; the entry says how many.
    page->applyAlbumFilter(LibraryAlbumFilter{"p:a1", "p:a2"});
    waitIdle();
    EXPECT_EQ(text("photos.albumSummary"), QStringLiteral("2 Albums"));
    EXPECT_EQ(entry("photos.menu.chooseAlbums")->property("text").toString(), QStringLiteral("Choose Albums (2)…"));

    // In selection mode the line steps aside.
    harness->click(item("photos.select"));
    EXPECT_FALSE(shown("photos.albumSummary"));
    harness->click(item("photos.select"));

    // The summary itself opens the sheet.
    harness->click(item("photos.albumSummary"));
    ASSERT_TRUE(harness->waitFor([&] { return page->showingAlbumFilter(); }));
    page->topBar()->albumFilterSheet()->cancel();
    ASSERT_TRUE(harness->waitFor([&] { return !page->showingAlbumFilter(); }));

    // "All Photos" clears the filter and reloads with none.
    choose("photos.menu", "photos.menu.allPhotos");
    waitIdle();
    EXPECT_TRUE(page->albumFilterTokens().empty());
    EXPECT_EQ(server.http().requestsTo("GET", "/api/library/photos").back().params.count("albums"), 0u);
    EXPECT_FALSE(shown("photos.albumSummary"));
}

TEST_F(PhotosTopBarTest, AddIsOffWithoutDestinationsAndOpensTheSheetOnTheDefault) {
    libraries.addSpace("acct-1", "s-view", "Seen", "viewer");
    addPhoto("a");
    server.setSpaces("acct-1", nlohmann::json::array({{{"id", "s-1"}, {"name", "Photos"}, {"kind", "files"}, {"role", "viewer"}}}));
    model->refresh();
    show();
    ASSERT_TRUE(harness->waitFor([&] { return !model->hasRunningWork(); }));
    EXPECT_TRUE(page->uploadTargets().empty());
    EXPECT_FALSE(item("photos.add")->isEnabled());
    harness->click(item("photos.add"));
    EXPECT_FALSE(page->showingTargetPicker());

    // With a bootstrap's album the button opens the destination sheet on the default album.
    library().setPersonalVault("vault", "a1");
    library().addPersonalAlbum("a1", "Trips");
    page->requestReload();
    waitIdle();
    ASSERT_TRUE(harness->waitFor([&] { return item("photos.add")->isEnabled(); }));
    harness->click(item("photos.add"));
    EXPECT_TRUE(page->showingTargetPicker());
    ASSERT_TRUE(page->target());
    EXPECT_EQ(page->target()->personalAlbumID, std::optional<std::string>("a1"));
}

TEST_F(PhotosTopBarTest, APickedOrderOrMediaSendsOnlyItsKeyAndReloadsOnceAndARepeatNothing) {
    addPhoto("a");
    addPhoto("b", "file", "video/mp4");
    show();
    const std::size_t loads = photoRequests();

    EXPECT_TRUE(checked("photos.menu.sort.capture"));
    choose("photos.menu", "photos.menu.sort.saved");
    waitForLoads(loads, 1);
    ASSERT_EQ(preferenceUpdates(), (std::vector<nlohmann::json>{{{"photos_sort", "saved"}}}));
    EXPECT_EQ(photoRequests(), loads + 1);
    EXPECT_EQ(server.http().requestsTo("GET", "/api/library/photos").back().params.find("sort")->second, "saved");
    EXPECT_EQ(snapshot().photoSort, "saved");
    EXPECT_EQ(library().preferences()["photos_sort"], "saved");
    EXPECT_TRUE(checked("photos.menu.sort.saved"));
    EXPECT_FALSE(checked("photos.menu.sort.capture"));

    // The same value again: nothing sent, nothing loaded.
    choose("photos.menu", "photos.menu.sort.saved");
    waitIdle();
    EXPECT_EQ(preferenceUpdates().size(), 1u);
    EXPECT_EQ(photoRequests(), loads + 1);

    choose("photos.menu", "photos.menu.filter.video");
    waitForLoads(loads, 2);
    ASSERT_EQ(preferenceUpdates().size(), 2u);
    EXPECT_EQ(preferenceUpdates()[1], (nlohmann::json{{"photos_filter", "video"}}));
    EXPECT_EQ(photoRequests(), loads + 2);
    EXPECT_EQ(shownIDs(), std::vector<std::string>{"b"});
    EXPECT_EQ(snapshot().photoFilter, "video");
    EXPECT_TRUE(checked("photos.menu.filter.video"));
    EXPECT_TRUE(showsItem(harness->screenshot(QStringLiteral("photos-top-bar-video")), item("photos.title")));

    // A failed update still loads the page with the new choice.
    server.http().script("PUT", "/api/library/preferences", {TestFault::answer(403, R"({"detail":"Read-only"})")});
    choose("photos.menu", "photos.menu.filter.all");
    waitForLoads(loads, 3);
    EXPECT_EQ(photoRequests(), loads + 3);
    EXPECT_EQ(shownIDs().size(), 2u);
    EXPECT_FALSE(page->hasError());
}

// A window whose restoration is active for another account refuses snapshot writes: every change
// is still sent and reloads, back to the first value too.
TEST_F(PhotosTopBarTest, ChangesAreSentWhileTheSnapshotBelongsToAnotherAccount) {
    addPhoto("a");
    show();
    restoration->restoration().activate("acct-other");
    const std::size_t loads = photoRequests();

    choose("photos.menu", "photos.menu.sort.saved");
    waitForLoads(loads, 1);
    choose("photos.menu", "photos.menu.sort.capture");
    waitForLoads(loads, 2);
    choose("photos.menu", "photos.menu.sort.saved");
    waitForLoads(loads, 3);
    EXPECT_EQ(preferenceUpdates(), (std::vector<nlohmann::json>{
                                       {{"photos_sort", "saved"}}, {{"photos_sort", "capture"}}, {{"photos_sort", "saved"}}}));
    EXPECT_EQ(photoRequests(), loads + 3);
    EXPECT_EQ(page->sort(), ZorvaneLibrarySort::saved);
    EXPECT_EQ(snapshot().photoSort, "capture");
}

// The server's stored choice, applied on a fresh window's first load, counts as applied: nothing
// is echoed back, and choosing it again sends nothing.
TEST_F(PhotosTopBarTest, TheServersChoiceIsAppliedWithoutEcho) {
    library().setPreferences({{"photos_sort", "saved"}, {"photos_filter", "still"}, {"people_enabled", false}});
    addPhoto("a");
    show();
    EXPECT_EQ(page->sort(), ZorvaneLibrarySort::saved);
    EXPECT_EQ(page->filter(), ZorvaneLibraryMediaFilter::still);
    const std::size_t loads = photoRequests();
    EXPECT_TRUE(checked("photos.menu.sort.saved"));
    EXPECT_TRUE(checked("photos.menu.filter.still"));
    choose("photos.menu", "photos.menu.sort.saved");
    waitIdle();
    EXPECT_TRUE(preferenceUpdates().empty());
    EXPECT_EQ(photoRequests(), loads);
}

TEST_F(PhotosTopBarTest, AddSelectedKeepsTheRefusedItemSelectedAndSaysSo) {
    library().setPersonalVault("vault", "a1");
    library().addPersonalAlbum("a1", "Trips");
    addPhoto("a");
    addPhoto("b");
    addPhoto("c");
    show();
    harness->click(item("photos.select"));
    select({"a", "b", "c"});

    // The second addition is refused; the others go in.
    server.http().script("POST", "/api/library/personal-albums/a1/items",
                         {TestFault::pass(), TestFault::answer(403, R"({"detail":"Not allowed"})"), TestFault::pass()});
    const std::size_t loads = photoRequests();
    choose("photos.selectionMenu", "photos.selectionMenu.addToPersonalAlbum");
    QObject* dialog = entry("photos.selectionAlbumDialog");
    ASSERT_TRUE(harness->waitFor([&] { return dialog->property("opened").toBool(); }));
    EXPECT_EQ(dialog->property("title").toString(), QStringLiteral("Add Selected to Personal Album"));
    // The dialog's row for the album; the rows are made again each time it opens.
    const auto tripsRow = [&]() -> QQuickItem* {
        QQuickItem* row = harness->find(QStringLiteral("personalAlbumDialog.album.a1"));
        return row && row->isVisible() ? row : nullptr;
    };
    QQuickItem* trips = nullptr;
    ASSERT_TRUE(harness->waitFor([&] { return (trips = tripsRow()) != nullptr; }));
    EXPECT_TRUE(showsItem(harness->screenshot(QStringLiteral("photos-add-selected-dialog")), trips));
    harness->click(trips);
    ASSERT_TRUE(harness->waitFor([&] { return page->hasError(); }));
    waitIdle();

    EXPECT_EQ(library().personalAlbumItems("a1"), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(page->errorText(), QStringLiteral("1 of 3 items could not be added to Trips."));
    EXPECT_TRUE(page->selecting());
    EXPECT_EQ(page->selected(), std::set<std::string>{"b"});
    EXPECT_EQ(photoRequests(), loads);

    // All added: the selection ends and the page reloads.
    choose("photos.selectionMenu", "photos.selectionMenu.addToPersonalAlbum");
    ASSERT_TRUE(harness->waitFor([&] { return (trips = tripsRow()) != nullptr; }));
    harness->click(trips);
    ASSERT_TRUE(harness->waitFor([&] { return !page->selecting(); }));
    waitIdle();
    EXPECT_EQ(library().personalAlbumItems("a1"), (std::vector<std::string>{"a", "c", "b"}));
    EXPECT_TRUE(page->selected().empty());
    EXPECT_EQ(photoRequests(), loads + 1);
}

TEST_F(PhotosTopBarTest, AnAnonymousLinkCarriesTheSelectionAndEndsItOrKeepsItOnFailure) {
    addPhoto("a");
    addPhoto("b");
    addPhoto("c");
    show();
    harness->click(item("photos.select"));
    select({"c", "a"});

    // The first answer is lost after the server made the link: the selection stays for a retry,
    // which carries the same ids in the same order.
    server.http().script("POST", "/api/library/download-links", {TestFault::dropAfterHandling()});
    choose("photos.selectionMenu", "photos.selectionMenu.createAnonymousLink");
    ASSERT_TRUE(harness->waitFor([&] { return page->hasError(); }));
    EXPECT_TRUE(page->selecting());
    EXPECT_EQ(page->selected(), (std::set<std::string>{"a", "c"}));
    choose("photos.selectionMenu", "photos.selectionMenu.createAnonymousLink");
    ASSERT_TRUE(harness->waitFor([&] { return page->createdLink().has_value(); }));
    const auto requests = server.http().requestsTo("POST", "/api/library/download-links");
    ASSERT_FALSE(requests.empty());
    for (const auto& request : requests) {
        EXPECT_EQ(request.json()["item_ids"], nlohmann::json::array({"a", "c"}));
        EXPECT_EQ(request.json()["expires_in"], 604800);
    }
    ASSERT_TRUE(page->createdLink()) << page->errorText().toStdString();
    EXPECT_EQ(requests.size(), 2u);
    EXPECT_EQ(library().downloadLinks().size(), 1u);
    EXPECT_FALSE(page->selecting());
    EXPECT_TRUE(page->selected().empty());
    QQuickItem* sheetTitle = item("linkSheet.title");
    ASSERT_TRUE(harness->waitFor([&] { return sheetTitle->isVisible(); }));
    QTest::keyClick(harness->window(), Qt::Key_Escape);
    ASSERT_TRUE(harness->waitFor([&] { return !page->createdLink(); }));

    // Refused: the error line says why and the selection stays.
    harness->click(item("photos.select"));
    select({"b"});
    server.http().script("POST", "/api/library/download-links",
                         {TestFault::answer(403, R"({"detail":"Links are turned off"})")});
    choose("photos.selectionMenu", "photos.selectionMenu.createAnonymousLink");
    ASSERT_TRUE(harness->waitFor([&] { return page->errorText().contains(QStringLiteral("Links are turned off")); }));
    EXPECT_TRUE(page->selecting());
    EXPECT_EQ(page->selected(), std::set<std::string>{"b"});
    EXPECT_FALSE(page->createdLink());

    // Signed out, it fails before any request.
    const std::size_t sent = server.http().requestsTo("POST", "/api/library/download-links").size();
    model->resetToSignedOut();
    ASSERT_TRUE(harness->waitFor([&] { return !model->isConnected(); }));
    EXPECT_FALSE(shown("photos.topBar"));
    page->setSelecting(true);
    page->setSelected({"b"});
    page->topBar()->createAnonymousLink();
    ASSERT_TRUE(harness->waitFor([&] { return page->hasError(); }));
    EXPECT_EQ(page->errorText(), QStringLiteral("Zorvane Share session is not signed in."));
    EXPECT_EQ(page->selected(), std::set<std::string>{"b"});
    EXPECT_EQ(server.http().requestsTo("POST", "/api/library/download-links").size(), sent);
}

TEST_F(PhotosTopBarTest, SaveToPhotosIsOffWhileTheModelIsBusy) {
    addPhoto("a");
    show();
    harness->click(item("photos.select"));
    select({"a"});
    EXPECT_TRUE(page->topBar()->canSaveToPhotos());
    // Another operation holds the model until it is stopped.
    model->runOperation("Holding…", true, [](ShareOperationContext& context) {
        for (;;) {
            context.checkCancellation();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    ASSERT_TRUE(harness->waitFor([&] { return model->isBusy(); }));
    EXPECT_FALSE(page->topBar()->canSaveToPhotos());
    harness->click(item("photos.selectionMenu"));
    QQuickItem* save = nullptr;
    ASSERT_TRUE(harness->waitFor([&] {
        save = harness->find(QStringLiteral("photos.selectionMenu.saveToPhotos"));
        return save && save->isVisible() && save->height() > 0;
    }));
    EXPECT_FALSE(save->isEnabled());
    model->cancelOperation();
    ASSERT_TRUE(harness->waitFor([&] { return !model->isBusy(); }));
    EXPECT_TRUE(save->isEnabled());
}
