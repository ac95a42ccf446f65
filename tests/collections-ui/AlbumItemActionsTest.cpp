// A personal album's item menu and selection actions on the real view, offscreen, against the test
// server: the menu's entries by right click and by the Menu key, the download link, Copy and Share
// of the verified original, the copy into another album, Save to Photos and the anonymous link of
// a selection and its refusal, the menu by a held finger, the entries held off while another
// operation runs, Stop on a held copy, and the upload of picked library items into the album.
#include "AlbumScreenFixture.hpp"

#include "collections/ui/PersonalAlbumModel.hpp"
#include "platform/ui/LibraryPickerModel.hpp"
#include "share-client/ZorvaneShareClient.hpp"
#include "share-model/ui/ShareOperationContext.hpp"
#include "share-model/ui/ShareOperationStatus.hpp"
#include "support/LivePhotoFixtures.hpp"
#include "support/PhotoImportSources.hpp"
#include "support/PhotoSaveSources.hpp"
#include "support/ZorvaneDownloadRoutes.hpp"
#include "support/ui/HeldCopyStop.hpp"
#include "support/ui/QmlTestHarness.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointingDevice>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace kestrune;
using namespace kestrune::testing;
using namespace std::chrono_literals;

namespace fs = std::filesystem;

namespace {

// Joins the album screen with a source of library photos. The tests act on the real view through
// menus, clicks and keys, then compare the album model, the shared model and what the test server
// received.
class AlbumItemActionsTest : public AlbumScreenFixture, public PhotoImportSources {
protected:
    // AlbumScreenFixture comes first in the base list, so it is fully constructed by the time its
    // parts are passed to PhotoImportSources.
    AlbumItemActionsTest() : PhotoImportSources(server, libraries, roots.root()) {}
    using AlbumScreenFixture::library;
    // A request a test held may still be answered after the test: the server stops first.
    ~AlbumItemActionsTest() override {
        // The views go before the album because their QML holds a pointer to it. Left to the
        // destructors, the album, a member of this class, would be destroyed before anything owned
        // by the base classes.
        harness.reset();
        overlay.reset();
        album.reset();
        server.http().stop();
    }

    void SetUp() override {
        AlbumScreenFixture::SetUp();
        // The shared model and, in show(), the album get the same library, so what one saves or
        // imports is visible to the other.
        model->setPhotoLibrary(photos);
    }

    // p1 of the album "Summer" gets a real JPEG as its original; p2 has none on the server.
    void giveP1AnOriginal() { library().setItemContent("p1", server.contentStore().addBytes(jpeg)); }

    // The album "Summer" in its view, loaded, with the window's transfer overlay beside it.
    void show() {
        album = std::make_unique<PersonalAlbumModel>(*model, *restoration, presenter, "a1", "Summer");
        album->setPhotoLibrary(photos);
        screen = album.get();
        harness = std::make_unique<QmlTestHarness>();
        ASSERT_TRUE(harness->load("PersonalAlbumView", {{"viewModel", QVariant::fromValue(album.get())},
                                                           {"implicitWidth", 402},
                                                           {"implicitHeight", 600}}));
        overlay = std::make_unique<QmlTestHarness>();
        // Bound to the shared model's operation status, not to the album, so the overlay shows and
        // stops whatever operation that model runs.
        ASSERT_TRUE(overlay->load(QStringLiteral("TransferOverlay"), {{QStringLiteral("viewModel"), QVariant::fromValue(model->operationStatus())}}));
        overlay->window()->resize(400, 200);
        // Key events such as the Menu key and Escape need an active window.
        harness->window()->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(harness->window()));
        // Waits for the loaded items, the first cell and an idle model. Tests can then count
        // requests and check isBusy without interference from the initial load.
        ASSERT_TRUE(harness->waitFor([&] {
            return album->visibleItems().size() == library().personalAlbumItems("a1").size() && cell("p1") &&
                   album->canAdd() && !model->hasRunningWork();
        }));
    }

    // Kept as a member so that tests can compare a downloaded file with exactly the bytes the
    // server was given.
    const std::string jpeg = PhotoSaveSources::text(jpegStill(StillRecipe{}));
    ZorvaneDownloadRoutes downloads{server, library()};
    // Owns the album model. It is built from the fixture's model, restoration and presenter, which
    // live in the base and therefore outlast it.
    std::unique_ptr<PersonalAlbumModel> album;
    std::unique_ptr<QmlTestHarness> overlay;
};

}  // namespace

TEST_F(AlbumItemActionsTest, TheMenuHasItsFiveEntriesInOrderByRightClickAndByTheMenuKey) {
    show();
    const QStringList expected = {"Create Download Link", "Metadata", "Copy", "Share", "Add to Other Album"};
    // The first round opens the menu by right click, the second by the Menu key; both must give
    // the same entries in the same state.
    for (const bool byKey : {false, true}) {
        ASSERT_TRUE(openMenu("p1", byKey)) << byKey;
        EXPECT_EQ(menuTitles(), expected) << byKey;
        // Nothing fills the metadata sheet's place yet.
        EXPECT_FALSE(entry("metadata")->isEnabled());
        EXPECT_TRUE(entry("copy")->isEnabled());
        EXPECT_TRUE(entry("addToOtherAlbum")->isEnabled());
        if (!byKey) harness->screenshot("album-item-menu");
        closeMenu();
    }
    // In selection mode a selected item has no menu; another still has its own.
    select({"p1"});
    // A false result is the expected outcome here: the item is selected, so no menu may appear.
    EXPECT_FALSE(openMenu("p1"));
    ASSERT_TRUE(openMenu("p2"));
    closeMenu();
}

TEST_F(AlbumItemActionsTest, ALinkIsMadeForTheItemAndARefusalShowsOnTheErrorLine) {
    show();
    ASSERT_TRUE(openMenu("p1"));
    choose("createDownloadLink");
    // The link arrives with the server's answer, so it has to be awaited and cannot be read
    // straight after the choice.
    ASSERT_TRUE(harness->waitFor([&] { return album->createdLink().has_value(); }));
    const auto requests = server.http().requestsTo("POST", "/api/library/download-links");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].json()["item_ids"], nlohmann::json::array({"p1"}));
    // A link for a single item is labelled with the item's file name; the link of a selection
    // takes the album's name instead.
    EXPECT_EQ(requests[0].json()["label"], "p1.jpg");
    EXPECT_EQ(requests[0].json()["expires_in"], 604800);
    QQuickItem* sheetTitle = harness->item("linkSheet.title");
    ASSERT_TRUE(harness->waitFor([&] { return sheetTitle->isVisible(); }));
    EXPECT_TRUE(showsItem(harness->screenshot("album-link-sheet"), sheetTitle));
    // Closing the sheet must also clear the link in the model. The check at the end of the test
    // relies on that: a link left over from p1 would look like one made for p2.
    QTest::keyClick(harness->window(), Qt::Key_Escape);
    ASSERT_TRUE(harness->waitFor([&] { return !album->createdLink(); }));

    // Scripted only now, so that the first request gets the server's normal answer and the second
    // one the refusal. The detail text must reach the album's error line.
    server.http().script("POST", "/api/library/download-links", {TestFault::answer(403, R"({"detail":"Links are turned off"})")});
    ASSERT_TRUE(openMenu("p2"));
    choose("createDownloadLink");
    ASSERT_TRUE(harness->waitFor([&] { return shown("album.error"); }));
    EXPECT_TRUE(album->errorText().contains("Links are turned off")) << album->errorText().toStdString();
    EXPECT_FALSE(album->createdLink());
}

TEST_F(AlbumItemActionsTest, CopyPutsTheVerifiedOriginalOnTheClipboardAndShareOffersIt) {
    giveP1AnOriginal();
    show();
    // Puts known text without URLs on the clipboard, so that the single URL found later can only
    // come from the copy.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    ASSERT_TRUE(openMenu("p1"));
    choose("copy");
    // Checked without waiting: choosing the entry must mark the model busy at once, before any
    // download has finished.
    EXPECT_TRUE(model->isBusy());
    waitIdleModel();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    ASSERT_EQ(data->urls().size(), 1);
    // The clipboard carries a file URL, not the image bytes. Reading the file it points to shows
    // that the original was downloaded completely and unchanged.
    EXPECT_EQ(readFile(data->urls()[0].toLocalFile().toStdString()), textBytes(jpeg));

    // Opened by the Menu key this time, so an entry is also used through a menu opened that way.
    ASSERT_TRUE(openMenu("p1", true));
    choose("share");
    waitIdleModel();
    ActivitySheetModel& sheet = *album->itemActions()->activitySheet();
    ASSERT_TRUE(sheet.presented());
    ASSERT_EQ(sheet.items().size(), 1u);
    EXPECT_EQ(readFile(sheet.items()[0]), textBytes(jpeg));
    EXPECT_EQ(sheet.itemNames(), QStringList{QStringLiteral("p1.jpg")});
    QQuickItem* summary = harness->item("activitySheet.summary");
    ASSERT_TRUE(harness->waitFor([&] { return summary->isVisible(); }));
    EXPECT_TRUE(showsItem(harness->screenshot("album-share-sheet"), summary));
    QTest::keyClick(harness->window(), Qt::Key_Escape);
    // Escape has to end the presentation in the sheet's model as well as on screen, otherwise the
    // album would still count as sharing.
    ASSERT_TRUE(harness->waitFor([&] { return !sheet.presented(); }));
    EXPECT_FALSE(album->isShowingContextShare());
}

TEST_F(AlbumItemActionsTest, AddToOtherAlbumOffersTheWritableAlbumsAndCopiesIntoTheChosenOne) {
    giveP1AnOriginal();
    show();
    ASSERT_TRUE(openMenu("p1"));
    choose("addToOtherAlbum");
    QQuickItem* list = harness->item("addToAlbumSheet.list");
    ASSERT_TRUE(harness->waitFor([&] { return list->isVisible(); }));
    // The album-like spaces owned or edited, in the server's order; the files space is not one.
    std::vector<std::string> offered;
    // Collects the ids in the order offered, so the comparison checks order as well as content.
    for (const auto& choice : album->itemActions()->otherAlbums()->choices()) offered.push_back(choice.id);
    EXPECT_EQ(offered, (std::vector<std::string>{"vault", "s-1", "g-1"}));
    EXPECT_TRUE(showsItem(harness->screenshot("album-add-to-other-album"), list));
    harness->click(harness->item("addToAlbumSheet.row.g-1"));
    // The choice closes the sheet immediately, while the copy itself is still to be waited for.
    EXPECT_FALSE(album->contextAddToOtherAlbumItem());
    waitIdleModel();
    EXPECT_EQ(library().spaceItems("g-1").size(), 1u);
    EXPECT_EQ(model->statusMessage(), "Added to Trips without rewriting the original.");
}

TEST_F(AlbumItemActionsTest, SaveToPhotosKeepsTheFailedItemSelectedAndAnAnonymousLinkEndsTheSelection) {
    giveP1AnOriginal();
    show();
    // The library may already hold assets, so the test compares with this count: one saved item
    // must make it exactly one larger.
    const std::size_t assets = photoFolder.fetchAllAssets().size();
    // Mixes an item that will fail with one that will succeed, to show that one failure neither
    // stops the other nor deselects everything.
    select({"p2", "p1"});
    harness->screenshot("album-selection");
    chooseFromToolbar("album.selectionActions", "album.selection.saveToPhotos");
    EXPECT_TRUE(model->isBusy());
    waitIdleModel();
    // p2 has no original to download: it alone stays selected, and selection mode stays on.
    ASSERT_TRUE(harness->waitFor([&] { return album->selected() == std::set<std::string>{"p2"}; }));
    EXPECT_TRUE(album->selecting());
    EXPECT_EQ(photoFolder.fetchAllAssets().size(), assets + 1);
    EXPECT_EQ(album->title(), "1 Selected");

    // The link carries the selection in its own order, named after the album.
    select({"p1"});
    chooseFromToolbar("album.selectionActions", "album.selection.createAnonymousLink");
    ASSERT_TRUE(harness->waitFor([&] { return album->createdLink().has_value(); }));
    const auto requests = server.http().requestsTo("POST", "/api/library/download-links");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].json()["item_ids"], nlohmann::json::array({"p1", "p2"}));
    EXPECT_EQ(requests[0].json()["label"], "Summer");
    EXPECT_EQ(requests[0].json()["expires_in"], 604800);
    // A link that was made ends selection mode and empties the selection, whereas the incomplete
    // save above kept both.
    EXPECT_FALSE(album->selecting());
    EXPECT_TRUE(album->selected().empty());
    ASSERT_TRUE(harness->waitFor([&] { return shown("linkSheet.title"); }));
    harness->screenshot("album-anonymous-link");
}

TEST_F(AlbumItemActionsTest, ARefusedAnonymousLinkSaysWhyAndKeepsTheSelection) {
    show();
    // The counterpart of the success above: when the server refuses, both items must stay selected
    // so that the user can try again.
    expectARefusedAnonymousLinkKeepsTheSelection({"p1", "p2"}, "album-anonymous-link-refused");
}

TEST_F(AlbumItemActionsTest, AHeldFingerOpensTheMenuOfAnItemButNotOfASelectedOne) {
    show();
    // One touch device serves all three holds; each uses touch point 0 and lifts it before the
    // next begins.
    const std::unique_ptr<QPointingDevice> device(QTest::createTouchDevice());
    // Pressed until the menu opens or long past the hold's time, then lifted.
    const auto hold = [&](const std::string& id) {
        // The centre of the cell in window coordinates, worked out before the press. Press and
        // lift use the same point, so the gesture cannot be taken for a drag.
        const QPoint at = cell(id)->mapToScene(QPointF(cell(id)->width() / 2, cell(id)->height() / 2)).toPoint();
        QTest::touchEvent(harness->window(), device.get()).press(0, at);
        // Returns as soon as the menu opens. For a selected item, where no menu may come, the full
        // three seconds pass with the finger down.
        const bool opened = harness->waitFor([&] { return menuOpen(); }, 3s);
        QTest::touchEvent(harness->window(), device.get()).release(0, at);
        // Lets events caused by the lift be handled first, so that an unwanted tap would show in
        // the checks that follow.
        settle();
        return opened;
    };

    ASSERT_TRUE(hold("p1"));
    EXPECT_EQ(menuTitles(), (QStringList{"Create Download Link", "Metadata", "Copy", "Share", "Add to Other Album"}));
    harness->screenshot("album-item-menu-held");
    // The lift after the hold is no tap: the viewer stays shut.
    EXPECT_TRUE(presenter.opens.empty());
    closeMenu();

    // In selection mode a held selected item has no menu and stays selected; an unselected one
    // has its menu and stays unselected.
    select({"p1"});
    EXPECT_FALSE(hold("p1"));
    EXPECT_EQ(album->selected(), std::set<std::string>{"p1"});
    ASSERT_TRUE(hold("p2"));
    EXPECT_EQ(album->selected(), std::set<std::string>{"p1"});
    closeMenu();
}

TEST_F(AlbumItemActionsTest, CopyShareAndSaveShowDisabledWhileAnotherOperationRunsAndWorkAfter) {
    giveP1AnOriginal();
    show();
    select({"p1"});
    // Keeps another operation running until release() is called, which makes the busy state last
    // as long as the checks need it.
    auto gate = holdAnOperation();
    EXPECT_FALSE(album->canSaveToPhotos());
    harness->click(harness->item("album.selectionActions"));
    QQuickItem* save = nullptr;
    // The entry is looked up anew on each try because it may not exist before the menu opens. A
    // height above zero shows that it has been laid out.
    ASSERT_TRUE(harness->waitFor([&] {
        save = harness->find("album.selection.saveToPhotos");
        return save && save->isVisible() && save->height() > 0;
    }));
    EXPECT_FALSE(save->isEnabled());
    // Making a link does not wait for the running operation, so its entry stays usable beside the
    // disabled save.
    EXPECT_TRUE(harness->item("album.selection.createAnonymousLink")->isEnabled());
    harness->screenshot("album-selection-while-busy");
    QObject* selectionMenu = harness->root()->findChild<QObject*>(QStringLiteral("album.selectionActions.content"));
    QMetaObject::invokeMethod(selectionMenu, "close");
    // The close has to finish first; an open menu could take the next click, which is meant for
    // the select button.
    ASSERT_TRUE(harness->waitFor([&] { return !selectionMenu->property("opened").toBool(); }));
    // Leaves selection mode, because p1 is selected and a selected item has no menu to open.
    harness->click(harness->item("album.select"));
    ASSERT_FALSE(album->selecting());

    ASSERT_TRUE(openMenu("p1"));
    EXPECT_FALSE(entry("copy")->isEnabled());
    EXPECT_FALSE(entry("share")->isEnabled());
    EXPECT_TRUE(entry("createDownloadLink")->isEnabled());
    EXPECT_TRUE(entry("addToOtherAlbum")->isEnabled());
    harness->screenshot("album-item-menu-while-busy");
    // The upload waits by itself for the model: its button stays on.
    EXPECT_TRUE(harness->item("album.add")->isEnabled());
    closeMenu();

    // Ends the held operation. The same copy entry must then work without reloading the view.
    gate->release();
    waitIdleModel();
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    ASSERT_TRUE(openMenu("p1"));
    choose("copy");
    waitIdleModel();
    ASSERT_TRUE(QGuiApplication::clipboard()->mimeData());
    ASSERT_EQ(QGuiApplication::clipboard()->mimeData()->urls().size(), 1);
}

TEST_F(AlbumItemActionsTest, StopEndsAHeldCopyWithNothingLeftAndTheClipboardUntouched) {
    // Replaces the usual JPEG with 64 * 1024 = 65536 plain bytes. Copy passes the original on as
    // it is, so the content need not be an image.
    library().setItemContent("p1", server.contentStore().addBytes(std::string(64 * 1024, 'x')));
    show();
    // The shared check receives the overlay, where Stop is found, and a callback that starts the
    // copy from this screen's own menu.
    expectStopEndsAHeldCopy({server, downloads, *model, *overlay}, "album", [&] {
        ASSERT_TRUE(openMenu("p1"));
        choose("copy");
    });
    // Being stopped by the user is not a failure, so the album must show no error.
    EXPECT_FALSE(album->hasError());
}

TEST_F(AlbumItemActionsTest, ThreePickedLibraryItemsLandInTheVaultAndTheAlbumAndShowAfterTheReload) {
    const std::string first = addStill("IMG_0001.HEIC");
    const std::string second = addVideo("IMG_0002.MOV");
    const std::string third = addStill("IMG_0003.HEIC");
    // Shown in the picker but never picked, so its absence from the three created items proves
    // that only the selection is uploaded.
    addStill("IMG_0004.HEIC");
    show();
    // Counts the loads made so far, since show() has already caused at least one.
    const std::size_t loads = requests("GET", "/api/library/personal-albums/a1/items");
    harness->click(harness->item("album.add"));
    LibraryPickerModel* picker = album->picker()->model();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->selectionLimit(), 200);
    // Looks the dialog up on every call because it may not exist until the picker is first opened.
    const auto pickerShown = [&] {
        QObject* dialog = harness->root()->findChild<QObject*>(QStringLiteral("libraryPicker"));
        return dialog && dialog->property("opened").toBool();
    };
    ASSERT_TRUE(harness->waitFor([&] { return pickerShown() && !picker->loading() && picker->rowCount() == 4; }));
    EXPECT_TRUE(album->showingPhotoPicker());
    for (const auto& identifier : {first, second, third}) {
        // Finds the row by identifier, so the test does not depend on the order in which the
        // picker lists the library.
        int row = 0;
        while (row < picker->rowCount() &&
               picker->data(picker->index(row), LibraryPickerModel::LocalIdentifierRole).toString().toStdString() != identifier) {
            ++row;
        }
        // Stops the test if the identifier was not found; row would then equal the row count and
        // name no tile.
        ASSERT_LT(row, picker->rowCount());
        QQuickItem* tile = nullptr;
        // The assignment inside the condition is intended: the tile may be created late, and the
        // wait ends once it has been found.
        ASSERT_TRUE(harness->waitFor([&] { return (tile = harness->find(QStringLiteral("pickerTile.%1").arg(row))); }));
        harness->click(tile);
    }
    harness->screenshot("album-upload-picker");
    harness->click(harness->item("pickerConfirm"));
    EXPECT_FALSE(album->showingPhotoPicker());
    // Both conditions are needed, as an upload may be waiting for its turn while the model itself
    // is not busy.
    ASSERT_TRUE(waitAdvancing([&] { return !model->isBusy() && !model->hasRunningWork(); }));

    const auto created = uploads.createdItems();
    ASSERT_EQ(created.size(), 3u);
    // Uploaded items are stored in the vault space and are only members of the album, so both
    // places are checked.
    for (const auto& id : created) EXPECT_EQ(library().itemSpace(id), std::optional<std::string>("vault"));
    const auto members = library().personalAlbumItems("a1");
    for (const auto& id : created) EXPECT_NE(std::find(members.begin(), members.end(), id), members.end()) << id;
    // The album reloads after the import and the grid shows the three.
    ASSERT_TRUE(harness->waitFor([&] { return album->visibleItems().size() == 5; }));
    // Exactly one more load: the album reloads once after the whole import and not once per item.
    EXPECT_EQ(requests("GET", "/api/library/personal-albums/a1/items"), loads + 1);
    for (const auto& id : created) EXPECT_TRUE(harness->waitFor([&] { return cell(id) != nullptr; })) << id;
    EXPECT_FALSE(album->hasError());
    harness->screenshot("album-after-upload");
}
