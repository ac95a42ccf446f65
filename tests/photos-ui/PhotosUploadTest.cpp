// Uploading from the photo library on the real Photos page with real clicks: the destination
// sheet, the pause, the real picker over a folder library, and the import into the test server,
// after which the grid shows what arrived. Also the other way: a selection saved to the library.
#include "PhotosRootFixture.hpp"

#include "support/LivePhotoFixtures.hpp"
#include "support/PhotoImportSources.hpp"
#include "support/PhotoSaveSources.hpp"
#include "support/ZorvaneDownloadRoutes.hpp"
#include "support/ui/QmlTestHarness.hpp"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <filesystem>

using namespace kestrune;
using namespace kestrune::testing;
using namespace std::chrono_literals;

namespace {

// Joins the Photos page and test server with sources of library photos and uploads. Most tests set
// up albums and assets, call show(), and then act as a user would: openSheet(), choosePhotos(),
// pick(), a click on the confirm button and waitImported(). The pause before the picker runs on
// `scheduler`, so it ends only when a test advances that clock; everything the view does is
// awaited through the harness instead.
class PhotosUploadTest : public PhotosRootFixture, public PhotoImportSources {
protected:
    // PhotosRootFixture stands first in the base list, so the server, libraries and roots passed
    // on here are already built when PhotoImportSources receives them.
    PhotosUploadTest() : PhotoImportSources(server, libraries, roots.root()) {}
    // Both bases name acct-1's library.
    using PhotosRootFixture::library;
    // This body runs before either base is destroyed, so the view goes while the page it is bound
    // to still exists, and before the server stops answering.
    ~PhotosUploadTest() override {
        harness.reset();
        server.http().stop();
    }

    // The model gets its photo library before the window opens. No page is made yet, so a test can
    // still add albums and photos that the first load in show() will find.
    void SetUp() override {
        PhotosRootFixture::SetUp();
        model->setPhotoLibrary(photos);
        openWindow("scene");
    }

    // The library with the vault's default album "Trip" and a second album "Pets".
    void withAlbums() {
        library().setPersonalVault("vault", "album-trip");
        library().addPersonalAlbum("album-pets", "Pets", 5);
    }
    // The page's view, loaded first when `load`.
    void show(bool load = true) {
        // An unloaded page has no bootstrap, which is how the first test gets a page that knows no
        // personal albums although the server has them.
        if (load) {
            loadedPage();
        } else {
            makePage();
        }
        // The upload part belongs to the page, so it needs the library again for each page shown,
        // and gets it before the view can reach it.
        page->upload()->setPhotoLibrary(photos);
        harness = std::make_unique<QmlTestHarness>();
        // The view receives a plain pointer and the fixture keeps ownership, so the harness must
        // be dropped before the page is replaced or destroyed.
        QQuickWindow* window = harness->load(QStringLiteral("PhotosRootView"),
                                             {{QStringLiteral("viewModel"), QVariant::fromValue(page.get())}});
        ASSERT_TRUE(window);
        // The sheet takes half of it.
        window->resize(480, 1000);
        // The root item gets the window's size too, because inWindow() compares positions of items
        // in the scene with the height of the window.
        qobject_cast<QQuickItem*>(harness->root())->setSize(QSizeF(480, 1000));
        harness->window()->requestActivate();
        // Keyboard focus in a Qt Quick scene depends on an active window; without this wait the
        // Escape presses in the tests might reach nothing.
        ASSERT_TRUE(QTest::qWaitForWindowActive(harness->window()));
    }

    QQuickItem* item(const std::string& name) const { return harness->item(QString::fromStdString(name)); }
    // An item that does not exist counts as not shown, so this can be polled while the view is
    // still creating or removing it.
    bool shown(const std::string& name) const {
        QQuickItem* found = harness->find(QString::fromStdString(name));
        return found && found->isVisible();
    }
    QString text(const std::string& name) const { return item(name)->property("text").toString(); }
    // The picker is a popup, out of the window's items.
    bool pickerShown() const {
        // A popup's `opened` is true only when it is fully open, with no enter or exit transition
        // running. A wait for true therefore also covers the opening animation, while false may
        // come as soon as closing starts.
        QObject* dialog = harness->root()->findChild<QObject*>(QStringLiteral("libraryPicker"));
        return dialog && dialog->property("opened").toBool();
    }
    void click(const std::string& name) { harness->click(item(name)); }
    // Laid out inside the window: a list that just closed moved it.
    bool inWindow(const std::string& name) const {
        QQuickItem* found = item(name);
        // Only the bottom edge is checked. A button 40 high with its top at 950 ends at 990 and
        // fits the 1000 of show(); with its top at 970 it would end at 1010 and fail.
        return found->mapToScene(QPointF(0, found->height())).y() <= harness->window()->height();
    }
    void openSheet() {
        // The add button is off while the page has no destination to offer, and a click on it then
        // would open nothing.
        ASSERT_TRUE(harness->waitFor([&] { return item("photos.add")->isEnabled(); }));
        click("photos.add");
        ASSERT_TRUE(harness->waitFor([&] { return shown("uploadSheet.continue"); }));
    }
    // "Choose Photos", then the pause: the picker is up with the library listed.
    void choosePhotos() {
        click("uploadSheet.continue");
        // Exactly the length of the pause: the test of three picked items shows that 149 ms is
        // still too short.
        scheduler.advance(150ms);
        ASSERT_TRUE(page->upload()->picker());
        LibraryPickerModel* picker = page->upload()->picker()->model();
        // The dialog can be open before its library is read, so both conditions are needed before
        // a test may rely on rows or tiles.
        ASSERT_TRUE(harness->waitFor([&] { return pickerShown() && !picker->loading(); }));
    }
    // Null until the view has made a tile for that row, so a caller that cannot be sure of it has
    // to wait first, as pick() does.
    QQuickItem* tile(int row) const { return harness->find(QStringLiteral("pickerTile.%1").arg(row)); }
    std::string identifierAt(int row) const {
        LibraryPickerModel* picker = page->upload()->picker()->model();
        return picker->data(picker->index(row), LibraryPickerModel::LocalIdentifierRole).toString().toStdString();
    }
    // Picks the asset in the real dialog.
    void pick(const std::string& identifier) {
        LibraryPickerModel* picker = page->upload()->picker()->model();
        // The row is looked up by identifier, so tests need not know how the picker sorts its
        // assets. Without a match `row` ends equal to rowCount() and the assertion below names the
        // missing asset.
        int row = 0;
        while (row < picker->rowCount() && identifierAt(row) != identifier) ++row;
        ASSERT_LT(row, picker->rowCount()) << identifier;
        ASSERT_TRUE(harness->waitFor([&] { return tile(row) != nullptr; }));
        harness->click(tile(row));
    }
    void waitImported() {
        // The model has to finish first, since the page reloads after an import; waiting for the
        // page afterwards lets callers compare request counts that include that reload.
        ASSERT_TRUE(waitAdvancing([&] { return !model->isBusy() && !model->hasRunningWork(); }));
        waitIdle();
    }
    // Counts the requests that begin an upload, so zero means that none was even started, not
    // merely that none was completed.
    std::size_t uploadsCreated() { return server.http().requestsTo("POST", ZorvaneUploadRoutes::createPattern).size(); }

    std::unique_ptr<QmlTestHarness> harness;
};

}  // namespace

TEST_F(PhotosUploadTest, TheSheetOpensOnTheDefaultDestinationAndARowMovesTheCheckmarkAndClosesTheList) {
    struct Case {
        const char* name;
        bool bootstrap;
        std::string destinationID;
        QString title;
    };
    // Without a bootstrap there are no personal albums: the first space the account writes to.
    const std::vector<Case> cases = {{"default album", true, "p:album-trip", "Trip"},
                                     {"no bootstrap", false, "s:vault", "Personal"}};
    withAlbums();
    // Both cases have the same albums on the server. Only the page's load differs, and with it
    // whether the default is an album ("p:") or a space ("s:").
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        show(c.bootstrap);
        EXPECT_EQ(page->bootstrap().has_value(), c.bootstrap);
        openSheet();
        ASSERT_TRUE(page->target());
        EXPECT_EQ(page->target()->id, c.destinationID);
        EXPECT_EQ(text("uploadSheet.destinationTitle"), c.title);
        EXPECT_FALSE(shown("uploadSheet.list"));
        EXPECT_TRUE(item("uploadSheet.continue")->isEnabled());
        EXPECT_EQ(text("uploadSheet.continue"), QStringLiteral("Choose Photos"));
        // Escape leaves the destination as it was.
        QTest::keyClick(harness->window(), Qt::Key_Escape);
        ASSERT_TRUE(harness->waitFor([&] { return !shown("uploadSheet.continue"); }));
        EXPECT_FALSE(page->showingTargetPicker());
        EXPECT_EQ(page->target()->id, c.destinationID);
        // The next show() makes another page, so the view bound to the present one has to go
        // first.
        harness.reset();
    }

    // The list: the albums, the default first, then the spaces the account writes to.
    show();
    openSheet();
    EXPECT_TRUE(showsItem(harness->screenshot(QStringLiteral("photos-upload-sheet")), item("uploadSheet.continue")));
    click("uploadSheet.destination");
    ASSERT_TRUE(harness->waitFor([&] { return shown("uploadSheet.list"); }));
    // Two albums, Trip and Pets, plus two writable spaces, the vault and s-1, make four rows.
    ASSERT_EQ(page->upload()->targets()->rowCount(), 4);
    // The list gives up height, and scrolls, before the button leaves the sheet.
    EXPECT_TRUE(harness->waitFor([&] { return inWindow("uploadSheet.continue"); }));
    for (const char* row : {"p:album-trip", "p:album-pets", "s:vault", "s:s-1"}) {
        ASSERT_TRUE(harness->waitFor([&] { return shown(std::string("uploadSheet.row.") + row); })) << row;
    }
    EXPECT_TRUE(shown("uploadSheet.row.p:album-trip.checkmark"));
    EXPECT_FALSE(shown("uploadSheet.row.s:s-1.checkmark"));
    EXPECT_TRUE(showsItem(harness->screenshot(QStringLiteral("photos-upload-sheet-list")),
                          item("uploadSheet.row.p:album-trip.checkmark")));

    click("uploadSheet.row.s:s-1");
    ASSERT_TRUE(harness->waitFor([&] { return !shown("uploadSheet.list"); }));
    EXPECT_EQ(page->target()->id, "s:s-1");
    EXPECT_EQ(text("uploadSheet.destinationTitle"), QStringLiteral("Photos"));
    click("uploadSheet.destination");
    // Waiting for the new row's checkmark also proves that the list is open again, so the missing
    // mark on the old row below is not just the effect of a closed list.
    ASSERT_TRUE(harness->waitFor([&] { return shown("uploadSheet.row.s:s-1.checkmark"); }));
    EXPECT_FALSE(shown("uploadSheet.row.p:album-trip.checkmark"));

    // Cancel keeps the chosen destination; the add button starts again from the default.
    click("uploadSheet.cancel");
    ASSERT_TRUE(harness->waitFor([&] { return !shown("uploadSheet.continue"); }));
    EXPECT_EQ(page->target()->id, "s:s-1");
    openSheet();
    EXPECT_EQ(page->target()->id, "p:album-trip");
    EXPECT_FALSE(shown("uploadSheet.list"));
}

TEST_F(PhotosUploadTest, ThreePickedItemsLandInTheChosenAlbumAndTheGridShowsThemAfterTheReload) {
    withAlbums();
    addPhoto("old");
    const std::string first = addStill("IMG_0001.HEIC");
    const std::string second = addVideo("IMG_0002.MOV");
    const std::string third = addStill("IMG_0003.HEIC");
    // This fourth asset is never picked. It makes the picker list four rows, so three uploads show
    // that only the selection was sent.
    addStill("IMG_0004.HEIC");
    show();
    ASSERT_EQ(shownIDs(), std::vector<std::string>{"old"});
    openSheet();
    click("uploadSheet.destination");
    ASSERT_TRUE(harness->waitFor([&] { return shown("uploadSheet.row.p:album-pets"); }));
    click("uploadSheet.row.p:album-pets");
    // Closing the list moves the button, and a click aimed before it has settled inside the window
    // could miss it.
    ASSERT_TRUE(harness->waitFor([&] { return !shown("uploadSheet.list") && inWindow("uploadSheet.continue"); }));

    // The sheet says "Preparing…" until the picker comes; a second click does nothing: one pause,
    // one picker.
    QQuickItem* next = item("uploadSheet.continue");
    harness->click(next);
    EXPECT_TRUE(page->upload()->preparingPicker());
    // The page already counts the sheet as finished while the view still shows it, so this flag
    // alone does not tell whether the sheet is visible.
    EXPECT_FALSE(page->showingTargetPicker());
    EXPECT_EQ(text("uploadSheet.continue"), QStringLiteral("Preparing…"));
    EXPECT_FALSE(next->isEnabled());
    ASSERT_TRUE(harness->waitFor([&] { return shown("uploadSheet.preparing"); }));
    EXPECT_TRUE(showsItem(harness->screenshot(QStringLiteral("photos-upload-sheet-preparing")), next));
    harness->click(next);
    EXPECT_EQ(scheduler.pending(), 1u);
    // The two steps pin the length of the pause: at 149 ms the sheet is still up and the picker
    // closed, and one more millisecond makes 150 and swaps them.
    scheduler.advance(149ms);
    EXPECT_FALSE(page->showingPhotoPicker());
    EXPECT_TRUE(shown("uploadSheet.continue"));
    scheduler.advance(1ms);
    EXPECT_EQ(scheduler.pending(), 0u);
    EXPECT_TRUE(page->showingPhotoPicker());
    EXPECT_FALSE(page->upload()->preparingPicker());
    ASSERT_TRUE(harness->waitFor([&] { return !shown("uploadSheet.continue"); }));
    ASSERT_TRUE(page->upload()->picker());
    LibraryPickerModel* picker = page->upload()->picker()->model();
    EXPECT_EQ(picker->selectionLimit(), 200);
    ASSERT_TRUE(harness->waitFor([&] { return pickerShown() && !picker->loading(); }));
    ASSERT_EQ(picker->rowCount(), 4);
    EXPECT_EQ(text("pickerSelection"), QStringLiteral("Select up to 200 photos and videos."));

    // Picked in the order the server should get them.
    for (const auto& identifier : {first, second, third}) pick(identifier);
    EXPECT_EQ(text("pickerSelection"), QStringLiteral("3 of 200 selected"));
    EXPECT_TRUE(showsItem(harness->screenshot(QStringLiteral("photos-upload-picker")), item("pickerConfirm")));
    // Read just before confirming, so that the single extra request expected later can only be the
    // reload after the import.
    const std::size_t loads = photoRequests();
    click("pickerConfirm");
    EXPECT_FALSE(page->showingPhotoPicker());
    waitImported();

    const auto created = uploads.createdItems();
    ASSERT_EQ(created.size(), 3u);
    // Compares order as well as content: the album lists the new items in the sequence in which
    // they were created.
    EXPECT_EQ(library().personalAlbumItems("album-pets"), created);
    EXPECT_TRUE(library().personalAlbumItems("album-trip").empty());
    // An album is not a space of its own: items sent to Pets are stored in the vault's space and
    // listed in the album.
    for (const auto& id : created) EXPECT_EQ(library().itemSpace(id), std::optional<std::string>("vault"));
    EXPECT_EQ(library().item(created[0])->at("name"), "IMG_0001.HEIC");
    EXPECT_EQ(library().item(created[1])->at("name"), "IMG_0002.MOV");
    // The reload after the import brings them into the grid.
    EXPECT_EQ(photoRequests(), loads + 1);
    // The photo that was there before plus the three uploads.
    EXPECT_EQ(page->items().size(), 4u);
    for (const auto& id : created) {
        // The page's items are complete before the grid has made cells for them, hence a wait for
        // each cell.
        EXPECT_TRUE(harness->waitFor([&] { return harness->find(QString::fromStdString("photos.cell." + id)); })) << id;
    }
    EXPECT_FALSE(page->error());
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_EQ(page->target()->id, "p:album-pets");
}

TEST_F(PhotosUploadTest, CancellingThePickerImportsNothingAndSaysNothing) {
    withAlbums();
    addStill("IMG_0001.HEIC");
    show();
    openSheet();
    choosePhotos();
    // One asset is selected first, because cancelling an empty selection would upload nothing in
    // any case.
    harness->click(tile(0));
    click("pickerCancel");
    ASSERT_TRUE(harness->waitFor([&] { return !pickerShown(); }));
    EXPECT_FALSE(page->showingPhotoPicker());
    // Lets pending work run before the counts are read, so an upload wrongly started by the cancel
    // would have a chance to show up.
    settle();
    EXPECT_FALSE(model->isBusy());
    EXPECT_EQ(uploadsCreated(), 0u);
    EXPECT_FALSE(page->error());
    EXPECT_EQ(page->target()->id, "p:album-trip");

    // Escape in the picker is a cancel too.
    openSheet();
    // Reaching the picker a second time also shows that a cancelled one does not block the next.
    choosePhotos();
    QTest::keyClick(harness->window(), Qt::Key_Escape);
    ASSERT_TRUE(harness->waitFor([&] { return !pickerShown(); }));
    EXPECT_FALSE(page->showingPhotoPicker());
    EXPECT_FALSE(page->error());
}

TEST_F(PhotosUploadTest, AnAssetGoneBeforeTheImportFailsAloneAndAllGoneShowsTheModelsText) {
    withAlbums();
    const std::string kept = addStill("IMG_0001.HEIC");
    const std::string gone = addStill("IMG_0002.HEIC");
    show();
    const auto removeAsset = [&](const std::string& identifier) {
        // The asset's folder is named by the part of the identifier before the first slash:
        // "AB12/x/1" gives "AB12". An identifier without a slash would be used whole.
        const std::string uuid = identifier.substr(0, identifier.find('/'));
        // remove_all returns how many entries it deleted, so a wrong path gives 0 and fails here
        // instead of leaving the asset in place. A failed ASSERT inside a lambda leaves only the
        // lambda, not the test.
        ASSERT_TRUE(std::filesystem::remove_all(roots.root() / "photos" / "assets" / uuid) > 0) << identifier;
    };

    // One of two picked is deleted while the picker is up: the other still uploads and the page
    // reloads; the failed one is the model's line.
    openSheet();
    choosePhotos();
    // The asset that will vanish is picked first, which is why the model's message below begins
    // with "#1: ": failures are numbered from 1 in the order of picking.
    pick(gone);
    pick(kept);
    removeAsset(gone);
    const std::size_t loads = photoRequests();
    click("pickerConfirm");
    waitImported();
    ASSERT_EQ(uploads.createdItems().size(), 1u);
    EXPECT_EQ(library().item(uploads.createdItems()[0])->at("name"), "IMG_0001.HEIC");
    EXPECT_EQ(photoRequests(), loads + 1);
    ASSERT_TRUE(model->errorMessage());
    // rfind with start position 0 can match only at the very beginning, so this checks a prefix
    // and leaves the rest of the message open.
    EXPECT_EQ(model->errorMessage()->rfind("#1: ", 0), 0u) << *model->errorMessage();
    EXPECT_FALSE(page->error());

    // Nothing imported: the tab shows the model's text.
    openSheet();
    choosePhotos();
    pick(kept);
    removeAsset(kept);
    click("pickerConfirm");
    waitImported();
    // Still the one item from the first round, so this round added none.
    EXPECT_EQ(uploads.createdItems().size(), 1u);
    ASSERT_TRUE(model->errorMessage());
    ASSERT_TRUE(page->error());
    EXPECT_EQ(*page->error(), *model->errorMessage());
    ASSERT_TRUE(harness->waitFor([&] { return shown("photos.error"); }));
    EXPECT_TRUE(showsItem(harness->screenshot(QStringLiteral("photos-upload-failed")), item("photos.error")));
}

TEST_F(PhotosUploadTest, ASignOutDuringThePauseLeavesThePickerClosedAndSaysNothing) {
    withAlbums();
    addStill("IMG_0001.HEIC");
    show();
    openSheet();
    click("uploadSheet.continue");
    ASSERT_TRUE(page->upload()->preparingPicker());
    // The sign-out comes while the pause is still pending; advancing the clock afterwards shows
    // that its end no longer opens the picker.
    model->resetToSignedOut();
    ASSERT_FALSE(model->isConnected());
    scheduler.advance(150ms);
    EXPECT_FALSE(page->upload()->preparingPicker());
    EXPECT_FALSE(page->showingPhotoPicker());
    // Either state is accepted: no picker was ever made, or one exists but is not presented.
    EXPECT_TRUE(page->upload()->picker() == nullptr || !page->upload()->picker()->presented());
    EXPECT_FALSE(pickerShown());
    EXPECT_FALSE(page->error());

}

TEST_F(PhotosUploadTest, ASignOutWithThePickerUpClosesItAndNothingUploads) {
    withAlbums();
    addStill("IMG_0001.HEIC");
    show();
    openSheet();
    choosePhotos();
    harness->click(tile(0));
    model->resetToSignedOut();
    ASSERT_TRUE(harness->waitFor([&] { return !pickerShown(); }));
    // The picker object outlives the sign-out; only its presentation ends.
    EXPECT_FALSE(page->upload()->picker()->presented());
    EXPECT_FALSE(page->showingPhotoPicker());
    settle();
    EXPECT_EQ(uploadsCreated(), 0u);
    EXPECT_FALSE(page->error());
}

TEST_F(PhotosUploadTest, AnImportThatCannotStartAfterASignOutLeavesNoUploadFailure) {
    withAlbums();
    const std::string still = addStill("IMG_0001.HEIC");
    show();
    model->resetToSignedOut();
    // Called directly because the view offers no way here once signed out. The asset does exist in
    // the library, so a missing file is not what keeps the upload from starting.
    page->upload()->importPickedAssets({still}, 0);
    settle();
    EXPECT_FALSE(page->error());
    EXPECT_EQ(uploadsCreated(), 0u);
}

// Save to Photos from the selection menu: what downloads goes into the library; an item that
// fails stays selected, in selection mode, until a save of it succeeds.
TEST_F(PhotosUploadTest, SaveToPhotosKeepsTheFailedItemSelectedUntilItIsSaved) {
    ZorvaneDownloadRoutes downloads{server, library()};
    // One JPEG serves as the original of both photos; whether an item has content on the server is
    // all that decides if its save succeeds.
    const std::string jpeg = PhotoSaveSources::text(jpegStill(StillRecipe{}));
    addPhoto("a");
    addPhoto("b");
    library().setItemContent("a", server.contentStore().addBytes(jpeg));
    show();
    const auto save = [&] {
        click("photos.selectionMenu");
        QQuickItem* entry = nullptr;
        ASSERT_TRUE(harness->waitFor([&] {
            entry = harness->find(QStringLiteral("photos.selectionMenu.saveToPhotos"));
            // The entry is disabled while the model is busy, so waiting for it to be enabled keeps
            // a second save from clicking it too early.
            return entry && entry->isVisible() && entry->height() > 0 && entry->isEnabled();
        }));
        harness->click(entry);
        // The same wait fits a save, which also keeps the model busy until its downloads are done.
        waitImported();
    };
    click("photos.select");
    for (const char* id : {"a", "b"}) click(std::string("photos.cell.") + id);
    ASSERT_EQ(page->selected(), (std::set<std::string>{"a", "b"}));

    // b has no original on the server.
    save();
    // The saved item leaves the selection and the failed one stays: {a, b} becomes {b}, so a retry
    // covers just what is still missing.
    ASSERT_TRUE(harness->waitFor([&] { return page->selected() == std::set<std::string>{"b"}; }));
    EXPECT_TRUE(page->selecting());
    EXPECT_EQ(photoFolder.fetchAllAssets().size(), 1u);

    library().setItemContent("b", server.contentStore().addBytes(jpeg));
    save();
    ASSERT_TRUE(harness->waitFor([&] { return !page->selecting(); }));
    EXPECT_TRUE(page->selected().empty());
    // One asset from the first save and one from the second. Had the retry saved a again, there
    // would be three.
    EXPECT_EQ(photoFolder.fetchAllAssets().size(), 2u);
    // The routes go before the fixture's server.
    server.http().stop();
}
