// The item menu of the Photos page, opened by a right click or the Menu key on the real view:
// its entries, the download link and its sheet, the verified original copied or shared, the two
// album additions, Stop on a copy still downloading, and a link or an addition cut off by a sign-out.
#include "PhotosRootFixture.hpp"

#include "share-client/ZorvaneDownloadedOriginals.hpp"
#include "share-client/ZorvaneShareClient.hpp"
#include "share-model/ui/ShareOperationStatus.hpp"
#include "support/FolderAge.hpp"
#include "support/ZorvaneDownloadRoutes.hpp"
#include "support/ui/HeldCopyStop.hpp"
#include "support/ui/QmlTestHarness.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <array>
#include <atomic>
#include <filesystem>

using namespace kestrune;
using namespace kestrune::testing;

namespace fs = std::filesystem;

namespace {

class PhotosItemMenuTest : public PhotosRootFixture {
protected:
    // A request a test held may still be answered after the test: the server stops before the
    // routes go.
    ~PhotosItemMenuTest() override {
        harness.reset();
        overlay.reset();
        server.http().stop();
    }

    // A photo of s-1 whose original is `bytes`.
    void addOriginal(const std::string& id, const std::string& bytes) {
        addPhoto(id);
        library().setItemContent(id, server.contentStore().addBytes(bytes));
    }

    // The loaded page in its view, and the window's transfer overlay beside it.
    void show() {
        openWindow("scene");
        loadedPage();
        harness = std::make_unique<QmlTestHarness>();
        QQuickWindow* window =
            harness->load(QStringLiteral("PhotosRootView"), {{QStringLiteral("viewModel"), QVariant::fromValue(page.get())}});
        ASSERT_TRUE(window);
        window->resize(480, 640);
        qobject_cast<QQuickItem*>(harness->root())->setSize(QSizeF(480, 640));
        overlay = std::make_unique<QmlTestHarness>();
        ASSERT_TRUE(overlay->load(QStringLiteral("TransferOverlay"), {{QStringLiteral("viewModel"), QVariant::fromValue(model->operationStatus())}}));
        overlay->window()->resize(400, 200);
        // Keys go to the page's window, as to the window the user works in.
        harness->window()->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(harness->window()));
    }

    QObject* menu() const { return harness->root()->findChild<QObject*>(QStringLiteral("photos.itemMenu")); }
    bool menuOpen() const { return menu()->property("opened").toBool(); }

    // Opens the item's menu as a user would; false when it did not open.
    bool openMenu(const std::string& id, bool byKey = false) {
        QQuickItem* row = harness->item(QString::fromStdString("photos.cell." + id));
        if (!row) return false;
        if (byKey) {
            // The focus ring on the item's cell.
            QQuickItem* grid = harness->item(QStringLiteral("photos.grid"));
            grid->forceActiveFocus();
            grid->setProperty("currentCell", page->cells()->rowOf(QString::fromStdString(id)));
            QTest::keyClick(row->window(), Qt::Key_Menu);
        } else {
            const QPointF centre = row->mapToScene(QPointF(row->width() / 2, row->height() / 2));
            QTest::mouseClick(row->window(), Qt::RightButton, {}, centre.toPoint());
        }
        return harness->waitFor([&] { return menuOpen(); }, std::chrono::seconds(2));
    }
    void closeMenu() {
        QMetaObject::invokeMethod(menu(), "close");
        ASSERT_TRUE(harness->waitFor([&] { return !menuOpen(); }));
    }
    QQuickItem* entry(const char* name) const {
        return harness->item(QStringLiteral("photos.itemMenu.") + QString::fromLatin1(name));
    }
    void choose(const char* name) {
        QQuickItem* item = entry(name);
        ASSERT_TRUE(item);
        ASSERT_TRUE(item->isEnabled()) << name;
        harness->click(item);
    }
    // The spaces the server lists from now on, as {id, name, role, kind}; the window sees them at
    // its next refresh.
    void listSpaces(const std::vector<std::array<std::string, 4>>& spaces) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& [id, name, role, kind] : spaces) list.push_back({{"id", id}, {"name", name}, {"kind", kind}, {"role", role}});
        server.setSpaces("acct-1", list);
    }
    void waitIdleModel() { ASSERT_TRUE(waitFor([&] { return !model->isBusy() && !model->hasRunningWork(); })); }

    ZorvaneDownloadRoutes downloads{server, library()};
    std::unique_ptr<QmlTestHarness> harness;
    std::unique_ptr<QmlTestHarness> overlay;
};

TEST_F(PhotosItemMenuTest, EntriesComeInOrderWithTheirStatesDecidedByTheLibrary) {
    libraries.addSpace("acct-1", "s-2", "Trip", "editor");
    library().setPersonalVault("vault", "a1");
    library().addPersonalAlbum("a1", "Holidays");
    addOriginal("a", std::string(1000, 'a'));
    addPhoto("b");
    model->refresh();
    waitIdleModel();
    show();

    ASSERT_TRUE(openMenu("a"));
    QStringList titles;
    const int count = menu()->property("count").toInt();
    for (int i = 0; i < count; ++i) {
        QQuickItem* item = nullptr;
        QMetaObject::invokeMethod(menu(), "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
        ASSERT_TRUE(item);
        titles.append(item->property("text").toString() + (item->property("enabled").toBool() ? "" : " (off)"));
    }
    EXPECT_EQ(titles, (QStringList{"Create Download Link", "Metadata (off)", "Copy", "Share", "Add to Personal Album",
                                   "Add to Other Album"}));
    EXPECT_TRUE(showsItem(harness->screenshot(QStringLiteral("photos-item-menu")), entry("copy")));
    closeMenu();

    struct Row {
        const char* name;
        std::function<void()> change;
        std::map<std::string, bool> enabled;
    };
    auto gate = server.http().makeGate();
    const std::vector<Row> rows = {
        // Copy and Share would be refused while another operation runs.
        {"another operation runs",
         [&] {
             server.http().script("GET", "/api/spaces", {TestFault::hold(gate)});
             model->refresh();
             ASSERT_TRUE(gate->waitForArrivals(1));
         },
         {{"copy", false}, {"share", false}, {"createDownloadLink", true}, {"addToOtherAlbum", true}}},
        {"it ended",
         [&] {
             gate->release();
             waitIdleModel();
         },
         {{"copy", true}, {"share", true}}},
        // The only other album is the item's own or one the user only views.
        {"no other writable album",
         [&] {
             listSpaces({{"s-1", "Photos", "owner", "gallery"}, {"s-2", "Trip", "viewer", "gallery"}});
             model->refresh();
             waitIdleModel();
         },
         {{"addToOtherAlbum", false}, {"addToPersonalAlbum", true}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.change();
        // The Menu key opens it too, at the row.
        ASSERT_TRUE(openMenu("b", true));
        for (const auto& [name, enabled] : row.enabled) EXPECT_EQ(entry(name.c_str())->isEnabled(), enabled) << name;
        closeMenu();
    }

    // In selection mode a selected item has no menu; another one has.
    page->setSelecting(true);
    page->setSelected({"a"});
    EXPECT_FALSE(openMenu("a"));
    EXPECT_TRUE(openMenu("b"));
    closeMenu();
    // Nor has any item while a drag selects.
    page->setSelectionDragActive(true);
    EXPECT_FALSE(openMenu("b"));
}

// The window shows the sheet; the page only asks for it, for the menu's item, once it may.
TEST_F(PhotosItemMenuTest, MetadataAsksForTheItemsSheetOnceAWindowShowsIt) {
    addPhoto("a");
    show();
    ASSERT_TRUE(openMenu("a"));
    EXPECT_FALSE(entry("metadata")->isEnabled());
    closeMenu();

    page->itemActions()->setCanShowMetadata(true);
    ASSERT_TRUE(openMenu("a"));
    EXPECT_TRUE(entry("metadata")->isEnabled());
    choose("metadata");
    EXPECT_TRUE(page->isShowingContextMetadata());
    EXPECT_EQ(page->itemActions()->metadataItem().value(QStringLiteral("id")).toString(), QStringLiteral("a"));
    page->setShowingContextMetadata(false);
}

// The preview's place: empty, the menu opens alone; given by the window, the component shows
// beside the open menu, clear of it, for the menu's item, and goes when the menu closes.
TEST_F(PhotosItemMenuTest, ThePreviewPutInItsPlaceShowsBesideTheOpenMenuForItsItem) {
    addPhoto("a");
    addPhoto("b");
    show();
    QObject* popup = harness->root()->findChild<QObject*>(QStringLiteral("photos.itemPreview"));
    ASSERT_TRUE(popup);
    ASSERT_TRUE(openMenu("a"));
    EXPECT_FALSE(popup->property("visible").toBool());
    closeMenu();

    QQmlComponent preview(&harness->engine());
    preview.setData("import QtQuick\nItem { objectName: \"previewStub\"; implicitWidth: 120; implicitHeight: 90 }", QUrl());
    ASSERT_TRUE(preview.isReady()) << preview.errorString().toStdString();
    harness->root()->setProperty("mediaPreview", QVariant::fromValue(&preview));
    for (const char* id : {"b", "a"}) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(openMenu(id));
        QQuickItem* stub = nullptr;
        ASSERT_TRUE(harness->waitFor([&] { return (stub = harness->find(QStringLiteral("previewStub"))) != nullptr; }));
        EXPECT_TRUE(popup->property("visible").toBool());
        EXPECT_EQ(page->itemActions()->menuShareItem().value<ZorvaneShareItem>().id, id);
        const QRectF shown = stub->mapRectToScene(QRectF(0, 0, stub->width(), stub->height()));
        QQuickItem* menuItem = qobject_cast<QQuickItem*>(menu()->property("contentItem").value<QObject*>());
        ASSERT_TRUE(menuItem);
        const QRectF menuRect = menuItem->mapRectToScene(QRectF(0, 0, menuItem->width(), menuItem->height()));
        EXPECT_EQ(shown.size(), QSizeF(120, 90));
        EXPECT_FALSE(shown.intersects(menuRect)) << "the preview covers the menu";
        EXPECT_TRUE(QRectF(0, 0, 480, 640).contains(shown));
        harness->screenshot(QStringLiteral("photos-item-menu-preview-") + QString::fromLatin1(id));
        closeMenu();
        EXPECT_TRUE(harness->waitFor([&] { return harness->find(QStringLiteral("previewStub")) == nullptr; }));
    }
    harness->root()->setProperty("mediaPreview", QVariant::fromValue<QQmlComponent*>(nullptr));
}

TEST_F(PhotosItemMenuTest, ADownloadLinkIsMadeForTheItemAndItsSheetCopiesIt) {
    addPhoto("a");
    show();
    ASSERT_TRUE(openMenu("a"));
    choose("createDownloadLink");
    ASSERT_TRUE(harness->waitFor([&] { return page->createdLink().has_value(); }));

    const auto links = library().downloadLinks();
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0]["item_ids"], nlohmann::json::array({"a"}));
    EXPECT_EQ(links[0]["label"], "a.jpg");
    EXPECT_EQ(links[0]["expires_in"], 604800);

    QQuickItem* title = harness->item(QStringLiteral("linkSheet.title"));
    ASSERT_TRUE(harness->waitFor([&] { return title->isVisible(); }));
    const QString url = QString::fromStdString(page->createdLink()->url);
    EXPECT_EQ(harness->item(QStringLiteral("linkSheet.url"))->property("text").toString(), url);
    EXPECT_EQ(harness->item(QStringLiteral("linkSheet.detail"))->property("text").toString(),
              QStringLiteral("Expires in 7 days. Anyone with the link can download only the selected original media."));
    const QImage sheet = harness->screenshot(QStringLiteral("photos-link-sheet"));
    EXPECT_TRUE(showsItem(sheet, title));
    EXPECT_TRUE(showsItem(sheet, harness->item(QStringLiteral("linkSheet.symbol"))));

    // Share Link copies the address, as text and as a URI; nothing opens it.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    harness->click(harness->item(QStringLiteral("linkSheet.shareLink")));
    QQuickItem* copyLink = nullptr;
    ASSERT_TRUE(harness->waitFor([&] {
        copyLink = harness->find(QStringLiteral("linkSheet.copyLink"));
        return copyLink && copyLink->isVisible();
    }));
    harness->click(copyLink);
    ASSERT_TRUE(harness->waitFor([&] { return QGuiApplication::clipboard()->text() == url; }));
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->urls(), QList<QUrl>{QUrl(url)});
    EXPECT_TRUE(browser.opened().empty());

    // Closing the sheet lets the link go.
    QTest::keyClick(harness->window(), Qt::Key_Escape);
    ASSERT_TRUE(harness->waitFor([&] { return !page->createdLink() && !title->isVisible(); }));

    // A refused link shows the server's reason on the page's error line and no sheet.
    server.http().script("POST", "/api/library/download-links",
                         {TestFault::answer(403, R"({"detail":"Links are turned off for this library"})")});
    ASSERT_TRUE(openMenu("a"));
    choose("createDownloadLink");
    ASSERT_TRUE(harness->waitFor([&] { return page->hasError(); }));
    EXPECT_NE(page->errorText().indexOf(QStringLiteral("Links are turned off")), -1) << page->errorText().toStdString();
    QQuickItem* errorLine = harness->item(QStringLiteral("photos.error"));
    EXPECT_TRUE(errorLine->isVisible());
    EXPECT_EQ(errorLine->property("text").toString(), page->errorText());
    EXPECT_FALSE(page->createdLink());
    EXPECT_FALSE(title->isVisible());
}

TEST_F(PhotosItemMenuTest, CopyPutsExactlyTheVerifiedOriginalOnTheClipboard) {
    const std::string bytes = "original bytes of a, verified by length and digest";
    addOriginal("a", bytes);
    addPhoto("gone");  // no original on the server
    show();
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));

    ASSERT_TRUE(openMenu("a"));
    choose("copy");
    EXPECT_TRUE(model->isBusy());
    waitIdleModel();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    ASSERT_EQ(data->urls().size(), 1);
    const fs::path file = data->urls()[0].toLocalFile().toStdString();
    EXPECT_EQ(readFile(file), textBytes(bytes));
    EXPECT_EQ(file.parent_path(), ZorvaneShareClient::downloadDirectory());
    EXPECT_FALSE(model->errorMessage());
    // Nothing holds a copy: it stays pasteable until it is a day old, and the sweep after that
    // takes it.
    EXPECT_FALSE(ZorvaneDownloadedOriginals::isHeld(file));
    ZorvaneDownloadedOriginals::sweep();
    EXPECT_TRUE(fs::exists(file));
    setLastChanged(file, ZorvaneDownloadedOriginals::sweepAge + std::chrono::seconds(60));
    ZorvaneDownloadedOriginals::sweep();
    EXPECT_FALSE(fs::exists(file));

    // A download that fails leaves the clipboard alone and says why on the window's error line.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    ASSERT_TRUE(openMenu("gone"));
    choose("copy");
    waitIdleModel();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    ASSERT_TRUE(model->errorMessage());
    EXPECT_EQ(model->statusMessage(), "Failed");
    QQuickItem* banner = overlay->item(QStringLiteral("errorBanner"));
    ASSERT_TRUE(overlay->waitFor([&] { return banner->isVisible(); }));
    EXPECT_EQ(overlay->item(QStringLiteral("errorBannerText"))->property("text").toString(),
              QString::fromStdString(*model->errorMessage()));
    EXPECT_TRUE(showsItem(overlay->screenshot(QStringLiteral("photos-copy-failed")), banner));
}

TEST_F(PhotosItemMenuTest, ShareOpensTheShareSheetWithTheOneVerifiedFile) {
    const std::string bytes(4096, 's');
    addOriginal("a", bytes);
    addOriginal("b", "other");
    show();
    ASSERT_TRUE(openMenu("a"));
    choose("share");
    waitIdleModel();

    ActivitySheetModel& sheet = *page->itemActions()->activitySheet();
    ASSERT_TRUE(sheet.presented());
    ASSERT_EQ(sheet.items().size(), 1u);
    EXPECT_EQ(readFile(sheet.items()[0]), textBytes(bytes));
    // Offered under the library's name, not the cache's.
    EXPECT_EQ(sheet.itemNames(), QStringList{QStringLiteral("a.jpg")});
    EXPECT_TRUE(page->isShowingContextShare());
    QQuickItem* summary = harness->item(QStringLiteral("activitySheet.summary"));
    ASSERT_TRUE(harness->waitFor([&] { return summary->isVisible(); }));
    EXPECT_EQ(summary->property("text").toString(), QStringLiteral("1 file"));
    EXPECT_TRUE(showsItem(harness->screenshot(QStringLiteral("photos-share-sheet")), summary));

    // The sheet's original stays while the sheet shows it, however old.
    const fs::path shared = sheet.items()[0];
    setLastChanged(shared, ZorvaneDownloadedOriginals::sweepAge + std::chrono::seconds(60));
    EXPECT_TRUE(ZorvaneDownloadedOriginals::isHeld(shared));
    ZorvaneDownloadedOriginals::sweep();
    EXPECT_TRUE(fs::exists(shared));

    // Closed by the user, the page no longer shows a share, and its original is the sweep's.
    QTest::keyClick(harness->window(), Qt::Key_Escape);
    ASSERT_TRUE(harness->waitFor([&] { return !sheet.presented(); }));
    EXPECT_FALSE(page->isShowingContextShare());
    EXPECT_FALSE(ZorvaneDownloadedOriginals::isHeld(shared));
    ZorvaneDownloadedOriginals::sweep();
    EXPECT_FALSE(fs::exists(shared));
}

TEST_F(PhotosItemMenuTest, AddToOtherAlbumOffersTheWritableAlbumsAndAChoiceStartsTheCopy) {
    libraries.addSpace("acct-1", "s-2", "Trip", "editor");
    libraries.addSpace("acct-1", "s-3", "Seen", "viewer");
    libraries.addSpace("acct-1", "s-4", "Family photos from every summer we spent at the lake house", "owner", "album");
    libraries.addSpace("acct-1", "s-5", "Documents", "owner", "files");
    addOriginal("a", "bytes of a");
    model->refresh();
    waitIdleModel();
    show();

    ASSERT_TRUE(openMenu("a"));
    choose("addToOtherAlbum");
    QQuickItem* list = harness->item(QStringLiteral("addToAlbumSheet.list"));
    ASSERT_TRUE(harness->waitFor([&] { return list->isVisible(); }));
    // Not the item's own album, nor one only viewed, nor a space that holds no photos.
    LibraryAlbumChoiceListModel& albums = *page->itemActions()->otherAlbums();
    ASSERT_EQ(albums.rowCount(), 2);
    EXPECT_EQ(albums.choices()[0], (LibraryAlbumChoiceListModel::Choice{"s-2", "Trip", "Editor"}));
    EXPECT_EQ(albums.choices()[1].id, "s-4");
    EXPECT_EQ(albums.choices()[1].detail, "Owner");
    QQuickItem* longRow = harness->item(QStringLiteral("addToAlbumSheet.row.s-4"));
    ASSERT_TRUE(harness->waitFor([&] { return longRow->isVisible(); }));
    QQuickItem* name = nullptr;
    for (QQuickItem* child : longRow->findChildren<QQuickItem*>()) {
        if (child->objectName() == QStringLiteral("addToAlbumSheet.name")) name = child;
    }
    ASSERT_TRUE(name);
    EXPECT_TRUE(name->property("truncated").toBool());
    EXPECT_TRUE(showsItem(harness->screenshot(QStringLiteral("photos-add-to-album-sheet")), list));

    // A choice closes the sheet at once; the copy goes on in the sharing model.
    harness->click(harness->item(QStringLiteral("addToAlbumSheet.row.s-2")));
    EXPECT_FALSE(page->contextAddToOtherAlbumItem());
    EXPECT_TRUE(model->isBusy());
    waitIdleModel();
    EXPECT_EQ(library().spaceItems("s-2").size(), 1u);
    EXPECT_EQ(model->statusMessage(), "Added to Trip without rewriting the original.");
    ASSERT_TRUE(harness->waitFor([&] { return !list->isVisible(); }));

    // Albums that changed after the menu opened may leave none: the sheet says so, and Cancel
    // copies nothing.
    listSpaces({{"s-1", "Photos", "owner", "gallery"}, {"s-2", "Trip", "viewer", "gallery"}});
    model->refresh();
    waitIdleModel();
    page->itemActions()->addToOtherAlbum(QStringLiteral("a"));
    QQuickItem* empty = nullptr;
    ASSERT_TRUE(harness->waitFor([&] {
        empty = harness->find(QStringLiteral("addToAlbumSheet.emptyTitle"));
        return empty && empty->isVisible();
    }));
    EXPECT_EQ(empty->property("text").toString(), QStringLiteral("No Other Writable Albums"));
    EXPECT_TRUE(showsItem(harness->screenshot(QStringLiteral("photos-add-to-album-empty")), empty));
    const auto requests = server.http().requests().size();
    harness->click(harness->item(QStringLiteral("addToAlbumSheet.cancel")));
    ASSERT_TRUE(harness->waitFor([&] { return !empty->isVisible(); }));
    EXPECT_FALSE(page->contextAddToOtherAlbumItem());
    EXPECT_EQ(server.http().requests().size(), requests);
}

TEST_F(PhotosItemMenuTest, AddToPersonalAlbumAsksWhichAndReloadsOrKeepsTheItemOnFailure) {
    library().setPersonalVault("vault", "a1");
    library().addPersonalAlbum("a1", "Holidays");
    library().addPersonalAlbum("a2", "Garden");
    addOriginal("a", "bytes of a");
    show();

    ASSERT_TRUE(openMenu("a"));
    choose("addToPersonalAlbum");
    QQuickItem* garden = harness->item(QStringLiteral("personalAlbumDialog.album.a2"));
    ASSERT_TRUE(harness->waitFor([&] { return garden->isVisible(); }));
    EXPECT_EQ(garden->property("text").toString(), QStringLiteral("Garden"));
    EXPECT_TRUE(harness->item(QStringLiteral("personalAlbumDialog.album.a1"))->isVisible());
    EXPECT_TRUE(showsItem(harness->screenshot(QStringLiteral("photos-personal-album-dialog")), garden));

    const std::size_t loads = photoRequests();
    harness->click(garden);
    ASSERT_TRUE(harness->waitFor([&] { return !page->itemActions()->contextPersonalAlbumItem(); }));
    waitIdle();
    EXPECT_EQ(library().personalAlbumItems("a2"), std::vector<std::string>{"a"});
    EXPECT_EQ(photoRequests(), loads + 1);
    EXPECT_FALSE(garden->isVisible());

    // The server refuses: the item stays chosen, nothing reloads, the page says why.
    server.http().script("POST", "/api/library/personal-albums/a1/items",
                         {TestFault::answer(403, R"({"detail":"This album is read-only"})")});
    ASSERT_TRUE(openMenu("a"));
    choose("addToPersonalAlbum");
    QQuickItem* holidays = harness->item(QStringLiteral("personalAlbumDialog.album.a1"));
    // Shown, and laid out: a click before the rows' polish lands where they stood.
    ASSERT_TRUE(harness->waitFor(
        [&] { return holidays->isVisible() && !QQuickTest::qIsPolishScheduled(harness->window()); }));
    harness->click(holidays);
    ASSERT_TRUE(harness->waitFor([&] { return page->hasError(); }));
    EXPECT_NE(page->errorText().indexOf(QStringLiteral("read-only")), -1) << page->errorText().toStdString();
    ASSERT_TRUE(page->itemActions()->contextPersonalAlbumItem());
    EXPECT_EQ(page->itemActions()->contextPersonalAlbumItem()->id, "a");
    EXPECT_EQ(photoRequests(), loads + 1);
    EXPECT_TRUE(library().personalAlbumItems("a1").empty());

    // Cancel lets the item go.
    ASSERT_TRUE(openMenu("a"));
    choose("addToPersonalAlbum");
    QQuickItem* cancel = harness->item(QStringLiteral("personalAlbumDialog.cancel"));
    ASSERT_TRUE(harness->waitFor([&] { return cancel->isVisible(); }));
    harness->click(cancel);
    ASSERT_TRUE(harness->waitFor([&] { return !cancel->isVisible(); }));
    EXPECT_FALSE(page->itemActions()->contextPersonalAlbumItem());
}

TEST_F(PhotosItemMenuTest, StopEndsAHeldCopyDownloadWithNothingLeftAndTheClipboardUntouched) {
    addOriginal("a", std::string(64 * 1024, 'x'));
    show();
    expectStopEndsAHeldCopy({server, downloads, *model, *overlay}, "photos", [&] {
        ASSERT_TRUE(openMenu("a"));
        choose("copy");
    });
    EXPECT_FALSE(page->itemActions()->activitySheet()->presented());
}

// A link or a personal-album addition still on its way when the account signs out ends as
// cancelled: whoever comes next sees no error of it, and no link sheet.
class PhotosItemMenuCutOffTest : public PhotosItemMenuTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(PhotosItemMenuCutOffTest, AnActionCutOffByASignOutSaysNothing) {
    const std::string action = GetParam();
    library().setPersonalVault("vault", "a1");
    library().addPersonalAlbum("a1", "Holidays");
    addPhoto("a");
    show();
    const auto gate = server.http().makeGate();
    // The server forgets the session only later, so the held request still goes through.
    server.http().script("POST", "/api/auth/logout", {TestFault::answer(200, "{}")});
    if (action == "createDownloadLink") {
        server.http().script("POST", "/api/library/download-links", {TestFault::hold(gate)});
        ASSERT_TRUE(openMenu("a"));
        choose("createDownloadLink");
    } else {
        server.http().script("POST", "/api/library/personal-albums/a1/items", {TestFault::hold(gate)});
        ASSERT_TRUE(openMenu("a"));
        choose("addToPersonalAlbum");
        // The item menu's dialog, at rest, and its row (the selection's dialog names its rows alike).
        QObject* dialog = harness->root()->findChild<QObject*>(QStringLiteral("personalAlbumDialog"));
        ASSERT_TRUE(dialog);
        QQuickItem* holidays = nullptr;
        ASSERT_TRUE(harness->waitFor([&] {
            if (!dialog->property("opened").toBool()) return false;
            holidays = findNamedItem(harness->window()->contentItem(),
                                     QStringLiteral("personalAlbumDialog.album.a1"), true);
            return holidays != nullptr;
        }));
        // The frame the user clicks on: the dialog has laid out its rows.
        harness->screenshot(QStringLiteral("photos-personal-album-dialog-one-album"));
        harness->click(holidays);
    }
    ASSERT_TRUE(harness->waitFor([&] { return gate->waiting() == 1; }));
    model->signOut();
    ASSERT_TRUE(harness->waitFor([&] { return !model->isConnected(); }));
    gate->release();
    // The server kept it; the answer then reached the page.
    ASSERT_TRUE(harness->waitFor([&] {
        const bool kept = action == "createDownloadLink" ? library().downloadLinks().size() == 1
                                                         : library().personalAlbumItems("a1").size() == 1;
        return kept && !model->hasRunningWork();
    }));
    QTest::qWait(0);
    EXPECT_FALSE(page->hasError()) << page->errorText().toStdString();
    EXPECT_FALSE(page->createdLink());
    const QQuickItem* url = harness->find(QStringLiteral("linkSheet.url"));
    EXPECT_TRUE(!url || !url->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Actions, PhotosItemMenuCutOffTest,
                         ::testing::Values("createDownloadLink", "addToPersonalAlbum"));

}  // namespace
