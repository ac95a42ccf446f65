// The viewer's chrome and actions offscreen, as a user works them: the real layer over the real
// Photos grid and sharing model, signed in to the test server, with real clicks and keys. What the
// server received, what the chrome and its sheets show, and what reaches the grid.
#include "viewer-ui/ViewerLayerGridFixture.hpp"

#include "media-cache/ui/ZorvaneSharePreviewImages.hpp"
#include "share-client/ZorvaneDownloadedOriginals.hpp"
#include "share-client/ZorvaneSharePreviewCacheKeys.hpp"
#include "support/FolderAge.hpp"
#include "support/ScopedLocaleAndZone.hpp"
#include "support/TemporaryDirectory.hpp"
#include "support/TestGate.hpp"
#include "support/ZorvaneDownloadRoutes.hpp"
#include "support/ui/PictureFixtures.hpp"
#include "viewer/ImmersiveMediaFiles.hpp"
#include "viewer/ui/ImmersivePageController.hpp"

#include <gmock/gmock.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

using namespace kestrune;
using namespace kestrune::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr const char* kUnsafe = R"(<img src="https://elsewhere.kestrune.test/x.png">)";

std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class ViewerChromeTest : public ViewerLayerGridFixture {
protected:
    ~ViewerChromeTest() override {
        // Held answers let go before the viewer and the model go.
        server.http().stop();
    }

    // Photos with a picture on the server and the roles the chrome reads, and a video whose server
    // record has a capture time (2024-03-10 14:30 UTC, a Sunday) and zone.
    void addItems() override {
        for (const auto& [id, role] : std::vector<std::pair<std::string, std::string>>{
                 {"a", "owner"}, {"b", "OWNER"}, {"c", "Editor"}, {"d", "viewer"}, {"e", ""}}) {
            nlohmann::json record = {{"id", id},         {"kind", "file"},          {"name", id + ".jpg"},
                                     {"mime", "image/jpeg"}, {"media_type", "still"}, {"size", picture.size()},
                                     {"preview_revision", 3}, {"capture_time", ++nextTime}};
            if (!role.empty()) record["role"] = role;
            library().addItem("s-1", record);
            library().setItemContent(id, server.contentStore().addBytes(std::span<const std::uint8_t>(picture)));
        }
        library().addItem("s-1", {{"id", "v"},
                                  {"kind", "file"},
                                  {"name", "clip.mp4"},
                                  {"mime", "video/mp4"},
                                  {"media_type", "video"},
                                  {"size", 1000},
                                  {"preview_revision", 3},
                                  {"capture_time", 1710081000000LL},
                                  {"capture_timezone", "America/New_York"}});
    }

    // Two photos next to each other in the grid, the second right of the first in the viewer.
    std::pair<std::string, std::string> adjacentPhotos() const {
        const auto& listed = page->items();
        for (std::size_t index = 0; index + 1 < listed.size(); ++index) {
            if (listed[index].id != "v" && listed[index + 1].id != "v") return {listed[index].id, listed[index + 1].id};
        }
        return {};
    }
    int indexOf(const std::string& id) const {
        const auto& listed = page->items();
        return static_cast<int>(std::find_if(listed.begin(), listed.end(), [&](const ZorvaneShareItem& item) { return item.id == id; }) -
                                listed.begin());
    }

    // Opens the viewer on the first of two neighbouring photos and waits for its original, while
    // the viewer's own load of the second waits at `held` until the test lets it go.
    struct Neighbours {
        std::string first;
        std::string next;
    };
    Neighbours openBeforeAHeldNeighbour() {
        const auto [first, next] = adjacentPhotos();
        EXPECT_FALSE(next.empty());
        server.http().script("GET", "/api/items/" + next + "/download", {TestFault::hold(held)});
        open(first);
        waitForOriginal();
        return {first, next};
    }
    void pageToHeldNeighbour(const std::string& next) {
        harness->key(Qt::Key_Right);
        // The page's load starts after its delay.
        ASSERT_TRUE(harness->waitFor([&] {
            viewerSteps.advance(16ms);
            return shownViewer()->currentItem()->id == next && held->waiting() == 1;
        }));
    }

    PhotosImmersiveViewerModel* shownViewer() const {
        return layer->count() == 0 ? nullptr : layer->viewers().back();
    }
    // Opens the viewer on the item's cell and waits for its opening to end with the chrome up.
    void open(const std::string& id) {
        click(id);
        ASSERT_TRUE(harness->waitFor([&] { return harness->find("immersive.controller") != nullptr; }));
        controller = qobject_cast<ImmersivePageController*>(harness->item("immersive.controller"));
        ASSERT_TRUE(harness->waitFor([&] {
            viewerSteps.advance(16ms);
            return controller->openingCompleted() && shownViewer()->bridge()->chromeVisible();
        }));
        ASSERT_TRUE(harness->waitFor([&] { return harness->item("viewer.chrome")->opacity() == 1; }));
    }
    void waitForOriginal() {
        ASSERT_TRUE(harness->waitFor([&] { return shownViewer()->bridge()->localURL().has_value(); }));
    }
    QQuickItem* visible(const QString& name) {
        QQuickItem* found = nullptr;
        const bool shown = harness->waitFor([&] {
            found = harness->find(name);
            return found && found->isVisible();
        });
        return shown ? found : nullptr;
    }
    bool menuClosed() const {
        const QQuickItem* entry = harness->find("viewer.createLink");
        return !entry || !entry->isVisible();
    }
    void rightClick(const QPointF& at) {
        QTest::mouseClick(harness->window(), Qt::RightButton, {}, at.toPoint());
    }
    std::size_t elsewhereRequests() {
        const auto all = server.http().requests();
        return std::count_if(all.begin(), all.end(),
                             [](const TestRequest& request) { return request.host.find(HttpsTestServer::elsewhereHost) != std::string::npos; });
    }

    Bytes picture = jpegPicture(quarteredPicture(QSize(96, 64)));
    ZorvaneDownloadRoutes downloads{server, libraries.library("acct-1")};
    ImmersivePageController* controller = nullptr;
    std::shared_ptr<TestGate> held = server.http().makeGate();
};

}  // namespace

// The delete button follows the role of the item on screen: owners and editors in any letter case.
TEST_F(ViewerChromeTest, TheDeleteButtonFollowsTheItemsRoleInAnyLetterCase) {
    open("a");
    QQuickItem* remove = harness->item("viewer.delete");
    const struct Row {
        const char* id;
        bool allowed;
    } rows[] = {{"a", true}, {"b", true}, {"c", true}, {"d", false}, {"e", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        shownViewer()->bridge()->setCurrentIndex(indexOf(row.id));
        EXPECT_EQ(shownViewer()->currentItem()->id, row.id);
        EXPECT_EQ(remove->isEnabled(), row.allowed);
        EXPECT_DOUBLE_EQ(remove->opacity(), row.allowed ? 1.0 : 0.45);
        // Delete asks only where the button would.
        harness->key(Qt::Key_Delete);
        EXPECT_EQ(shownViewer()->deleteConfirmationVisible(), row.allowed);
        shownViewer()->cancelDelete();
    }
    EXPECT_TRUE(server.http().requestsTo("DELETE", "/api/items/a").empty());
}

// The heart marks and unmarks on the server; a refused mark rolls the heart back.
TEST_F(ViewerChromeTest, TheHeartMarksAndUnmarksOnTheServerAndARefusedMarkRollsBack) {
    open("c");
    QQuickItem* heart = harness->item("viewer.favorite");
    EXPECT_EQ(heart->property("symbol").toString(), "heart.svg");
    harness->click(heart);
    EXPECT_EQ(heart->property("symbol").toString(), "heart.fill.svg");
    ASSERT_TRUE(harness->waitFor([&] { return library().favorites() == std::vector<std::string>{"c"}; }));
    harness->click(heart);
    EXPECT_EQ(heart->property("symbol").toString(), "heart.svg");
    ASSERT_TRUE(harness->waitFor([&] { return library().favorites().empty(); }));
    EXPECT_EQ(server.http().requestsTo("PUT", "/api/library/items/c/favorite").size(), 1u);
    EXPECT_EQ(server.http().requestsTo("DELETE", "/api/library/items/c/favorite").size(), 1u);

    server.http().script("PUT", "/api/library/items/c/favorite", {TestFault::answer(403, R"({"detail":"No"})")});
    harness->click(heart);
    EXPECT_EQ(heart->property("symbol").toString(), "heart.fill.svg");
    EXPECT_TRUE(harness->waitFor([&] { return heart->property("symbol").toString() == "heart.svg"; }));
    EXPECT_EQ(server.http().requestsTo("PUT", "/api/library/items/c/favorite").size(), 2u);
    EXPECT_TRUE(library().favorites().empty());
}

// Share hands the verified original on screen to the sheet without asking the server again; an
// item without one is downloaded first, behind the card.
TEST_F(ViewerChromeTest, ShareOffersTheVerifiedFileAtOnceAndDownloadsAnItemWithoutOneFirst) {
    // The viewer's own load of the next item waits, so its page has no original yet.
    const auto [first, next] = openBeforeAHeldNeighbour();
    const fs::path original = *shownViewer()->bridge()->localURL();
    server.http().clearLog();
    harness->click(harness->item("viewer.share"));
    ActivitySheetModel* sheet = shownViewer()->activitySheet();
    EXPECT_TRUE(sheet->presented());
    EXPECT_EQ(sheet->items(), std::vector<fs::path>{original});
    EXPECT_FALSE(shownViewer()->transferVisible());
    EXPECT_TRUE(server.http().requests().empty());
    // The sheet holds its file: the viewer's clean-up leaves it while it shows.
    EXPECT_TRUE(ImmersiveMediaFiles::shared()->isHeld(original));
    ASSERT_NE(visible("activitySheet.summary"), nullptr);
    harness->screenshot("viewer-share-sheet");
    sheet->dismiss();
    EXPECT_FALSE(ImmersiveMediaFiles::shared()->isHeld(original));

    pageToHeldNeighbour(next);
    EXPECT_FALSE(shownViewer()->bridge()->localURL());
    // The share's own download waits too, so the card is seen while it works.
    const auto shareHeld = server.http().makeGate();
    server.http().script("GET", "/api/items/" + next + "/download", {TestFault::hold(shareHeld)});
    harness->click(harness->item("viewer.share"));
    QQuickItem* card = harness->item("viewer.progressCard");
    QQuickItem* status = harness->item("viewer.progressStatus");
    EXPECT_TRUE(card->isVisible());
    // The download's first stage may already have replaced the card's opening words.
    EXPECT_THAT(status->property("text").toString().toStdString(),
                ::testing::AnyOf("Preparing download…", "Authorizing original…"));
    ASSERT_TRUE(harness->waitFor([&] { return shareHeld->waiting() == 1; }));
    EXPECT_TRUE(harness->waitFor([&] { return status->property("text").toString() == "Authorizing original…"; }));
    EXPECT_TRUE(card->isVisible());
    EXPECT_FALSE(sheet->presented());
    EXPECT_LT(harness->item("viewer.progressBar")->property("value").toDouble(), 0.1);
    harness->screenshot("viewer-share-progress");
    shareHeld->release();
    ASSERT_TRUE(harness->waitFor([&] { return sheet->presented(); }));
    EXPECT_FALSE(card->isVisible());
    ASSERT_EQ(sheet->items().size(), 1u);
    const fs::path downloaded = sheet->items().front();
    EXPECT_EQ(fileBytes(downloaded), std::string(picture.begin(), picture.end()));
    // The download is in use while the sheet shows it for the item on screen: however old, the
    // download folder's sweep leaves it.
    EXPECT_TRUE(ZorvaneDownloadedOriginals::isHeld(downloaded));
    setLastChanged(downloaded, ZorvaneDownloadedOriginals::sweepAge + 60s);
    ZorvaneDownloadedOriginals::sweep();
    EXPECT_TRUE(fs::exists(downloaded));
    // Its item left, the use has ended: the sweep takes it.
    shownViewer()->bridge()->setCurrentIndex(indexOf(first));
    EXPECT_FALSE(ZorvaneDownloadedOriginals::isHeld(downloaded));
    ZorvaneDownloadedOriginals::sweep();
    EXPECT_FALSE(fs::exists(downloaded));
    sheet->dismiss();
    held->release();
}

// A failed download is the sharing model's error, and the layer's alert says it over the viewer.
TEST_F(ViewerChromeTest, AFailedShareDownloadShowsTheLayersAlert) {
    server.http().script("GET", "/api/items/b/download", {TestFault::answer(500, R"({"detail":"The store is down"})")},
                         true);
    open("b");
    harness->click(harness->item("viewer.share"));
    // The client tries again after its back-offs before it gives up.
    ASSERT_TRUE(waitAdvancing([&] { return layer->showingError(); }));
    QQuickItem* message = visible("viewerLayer.alert.message");
    ASSERT_NE(message, nullptr);
    EXPECT_NE(message->property("text").toString().indexOf("The store is down"), -1)
        << message->property("text").toString().toStdString();
    EXPECT_EQ(QString::fromStdString(model->errorMessage().value_or("")), message->property("text").toString());
    EXPECT_EQ(model->statusMessage(), "Failed");
    EXPECT_FALSE(shownViewer()->transferVisible());
    EXPECT_FALSE(shownViewer()->activitySheet()->presented());
    harness->screenshot("viewer-action-failed-alert");
    QTest::keyClick(harness->window(), Qt::Key_Escape);
    EXPECT_TRUE(harness->waitFor([&] { return !layer->showingError() && !message->isVisible(); }));
}

// "…", a right-click on the picture and the Menu key open the menu; its link goes to the server
// for seven days, shows in the link sheet and is copied, never opened.
TEST_F(ViewerChromeTest, TheMenuCreatesALinkThatTheSheetShowsAndCopies) {
    open("a");
    harness->click(harness->item("viewer.more"));
    ASSERT_NE(visible("viewer.createLink"), nullptr);
    EXPECT_TRUE(visible("viewer.addToAlbum"));
    harness->screenshot("viewer-more-menu");
    QTest::keyClick(harness->window(), Qt::Key_Escape);
    ASSERT_TRUE(harness->waitFor([&] { return menuClosed(); }));
    EXPECT_EQ(layer->count(), 1);
    rightClick(QPointF(200, 300));
    ASSERT_NE(visible("viewer.createLink"), nullptr);
    QTest::keyClick(harness->window(), Qt::Key_Escape);
    ASSERT_TRUE(harness->waitFor([&] { return menuClosed(); }));
    harness->key(Qt::Key_Menu);
    ASSERT_NE(visible("viewer.createLink"), nullptr);

    harness->click(harness->item("viewer.createLink"));
    QQuickItem* url = visible("linkSheet.url");
    ASSERT_NE(url, nullptr);
    const auto links = library().downloadLinks();
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0]["item_ids"], nlohmann::json::array({"a"}));
    EXPECT_EQ(links[0]["label"], "a.jpg");
    EXPECT_EQ(links[0]["expires_in"], 604800);
    const QString link = QString::fromStdString(layer->createdLink()->url);
    EXPECT_EQ(url->property("text").toString(), link);
    EXPECT_EQ(harness->item("linkSheet.title")->property("text").toString(), "Anonymous Link Created");
    harness->screenshot("viewer-link-sheet");

    QGuiApplication::clipboard()->setText("before");
    harness->click(harness->item("linkSheet.shareLink"));
    QQuickItem* copy = visible("linkSheet.copyLink");
    ASSERT_NE(copy, nullptr);
    harness->click(copy);
    ASSERT_TRUE(harness->waitFor([&] { return QGuiApplication::clipboard()->text() == link; }));
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->urls(), QList<QUrl>{QUrl(link)});
    QTest::keyClick(harness->window(), Qt::Key_Escape);
    EXPECT_TRUE(harness->waitFor([&] { return !layer->createdLink(); }));
}

// A link still on its way when the account signs out is not shown to whoever comes next.
TEST_F(ViewerChromeTest, ALinkThatArrivesAfterASignOutIsDropped) {
    open("a");
    const auto gate = server.http().makeGate();
    server.http().script("POST", "/api/library/download-links", {TestFault::hold(gate)});
    // The server forgets the session only later, so the held request still makes its link.
    server.http().script("POST", "/api/auth/logout", {TestFault::answer(200, "{}")});
    shownViewer()->createLink();
    ASSERT_TRUE(harness->waitFor([&] { return gate->waiting() == 1; }));
    model->signOut();
    ASSERT_TRUE(harness->waitFor([&] { return !model->isConnected(); }));
    gate->release();
    ASSERT_TRUE(harness->waitFor([&] { return library().downloadLinks().size() == 1 && !model->hasRunningWork(); }));
    QTest::qWait(0);
    EXPECT_FALSE(layer->createdLink());
    EXPECT_FALSE(layer->showingError());
    const QQuickItem* url = harness->find("linkSheet.url");
    EXPECT_TRUE(!url || !url->isVisible());
}

// The add-to-album sheet offers albums the user owns or edits, not the item's own, and copies there.
TEST_F(ViewerChromeTest, AddToAlbumOffersWritableAlbumsOtherThanTheItemsOwnAndCopiesThere) {
    libraries.addSpace("acct-1", "trips", "Trips", "editor", "Album");
    libraries.addSpace("acct-1", "work", "Work", "Owner", "album");
    libraries.addSpace("acct-1", "docs", "Docs", "owner", "folder");
    libraries.addSpace("acct-1", "seen", "Seen", "viewer", "photos");
    libraries.addSpace("acct-1", "home", "Home", "owner", "photos");
    bool loaded = false;
    model->loadSpaces([&](std::exception_ptr) { loaded = true; });
    ASSERT_TRUE(harness->waitFor([&] { return loaded; }));

    open("a");
    harness->click(harness->item("viewer.more"));
    harness->click(visible("viewer.addToAlbum"));
    ASSERT_NE(visible("addToAlbumSheet.list"), nullptr);
    std::vector<std::string> offered;
    for (const auto& space : layer->albumTargets()) offered.push_back(space.id);
    EXPECT_EQ(offered, (std::vector<std::string>{"trips", "home"}));
    harness->screenshot("viewer-add-to-album");

    harness->click(visible("addToAlbumSheet.row.home"));
    EXPECT_FALSE(layer->showingAddToAlbum());
    ASSERT_TRUE(harness->waitFor([&] { return server.http().requestsTo("POST", "/api/items/a/copy-to-space").size() == 1; }));
    const auto body = server.http().requestsTo("POST", "/api/items/a/copy-to-space")[0].json();
    EXPECT_EQ(body["destination_space_id"], "home");
}

// Delete asks first, with Cancel the default; a confirmed delete flies back into the cell, which
// leaves the grid only once the flight has landed, and the grid answers again.
TEST_F(ViewerChromeTest, ADeleteAsksFirstThenFliesBackIntoTheCellBeforeTheGridLetsItGo) {
    ASSERT_TRUE(model->authenticatedAccountID());
    shown = adjacentPhotos().first;
    for (const ZorvaneShareItem& item : page->items()) {
        QImage preview(160, 120, QImage::Format_RGB32);
        preview.fill(Qt::darkCyan);
        ZorvaneSharePreviewImages::shared().insert(preview, presentationPreviewCacheKey(item, *model->authenticatedAccountID()));
    }
    open(shown);
    QQuickItem* cancel = nullptr;
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
        harness->click(harness->item("viewer.delete"));
        cancel = visible("viewer.deleteAlert.cancel");
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(harness->item("viewer.deleteAlert.message")->property("text").toString(),
                  "This catalog item will be removed. The immutable blob remains while another reference needs it.");
        if (key == Qt::Key_Return) harness->screenshot("viewer-delete-question");
        QTest::keyClick(harness->window(), key);
        ASSERT_TRUE(harness->waitFor([&] { return !cancel->isVisible(); }));
        EXPECT_FALSE(shownViewer()->deleteConfirmationVisible());
    }
    EXPECT_TRUE(server.http().requestsTo("DELETE", "/api/items/" + shown).empty());

    const QRectF cellFrame = windowFrame(cell(shown));
    std::vector<QRectF> flight;
    QObject::connect(controller, &ImmersivePageController::heroChanged, controller, [&] {
        if (controller->heroVisible()) flight.push_back(controller->heroFrame());
    });
    harness->click(harness->item("viewer.delete"));
    harness->click(visible("viewer.deleteAlert.delete"));
    // The server has deleted it, and the grid has had every chance to reload: the cell is still there.
    ASSERT_TRUE(harness->waitFor([&] { return !library().hasItem(shown) && !model->hasRunningWork(); }));
    waitIdle();
    EXPECT_EQ(server.http().requestsTo("DELETE", "/api/items/" + shown).size(), 1u);
    EXPECT_LT(indexOf(shown), static_cast<int>(page->items().size()));
    EXPECT_FALSE(shownViewer()->leaving());
    ASSERT_TRUE(harness->waitFor([&] {
        viewerSteps.advance(12ms);
        return layer->count() == 0;
    }));
    ASSERT_FALSE(flight.empty());
    EXPECT_NEAR(flight.back().x(), cellFrame.x(), 1);
    EXPECT_NEAR(flight.back().y(), cellFrame.y(), 1);
    EXPECT_NEAR(flight.back().width(), cellFrame.width(), 1);
    EXPECT_TRUE(viewer.transitions().empty());

    ASSERT_TRUE(harness->waitFor([&] {
        return std::none_of(page->items().begin(), page->items().end(),
                            [&](const ZorvaneShareItem& item) { return item.id == shown; });
    }));
    waitIdle();
    const std::string other = page->items().front().id;
    ASSERT_TRUE(harness->waitFor([&] { return cell(other) && inView(cell(other)); }));
    click(other);
    ASSERT_EQ(layer->count(), 1);
    EXPECT_EQ(layer->viewers().front()->context()->initialItemID(), other);
}

// A refused delete is the layer's alert, its text shown as it is, and the viewer stays on the item.
TEST_F(ViewerChromeTest, ARefusedDeleteShowsTheServersTextAsItIsAndTheViewerStays) {
    server.http().script("DELETE", "/api/items/a", {TestFault::answer(403, nlohmann::json{{"detail", kUnsafe}}.dump())});
    open("a");
    harness->click(harness->item("viewer.delete"));
    harness->click(visible("viewer.deleteAlert.delete"));
    QQuickItem* message = visible("viewerLayer.alert.message");
    ASSERT_NE(message, nullptr);
    EXPECT_NE(message->property("text").toString().indexOf(kUnsafe), -1) << message->property("text").toString().toStdString();
    EXPECT_EQ(message->property("textFormat").toInt(), Qt::PlainText);
    harness->screenshot("viewer-delete-refused");
    EXPECT_EQ(layer->count(), 1);
    EXPECT_EQ(shownViewer()->currentItem()->id, "a");
    EXPECT_TRUE(viewer.isPresenting(std::string("a"), std::string("photos")));
    EXPECT_EQ(elsewhereRequests(), 0u);
}

// The details open from the info button and I only once a window shows their sheet; they get the
// files the page has at that moment, held while the sheet shows, and none before they loaded.
TEST_F(ViewerChromeTest, InfoAndIAskForTheDetailsWithTheFilesThePageHasAndHoldThem) {
    const auto [first, next] = openBeforeAHeldNeighbour();
    QQuickItem* info = harness->item("viewer.info");
    EXPECT_FALSE(info->isEnabled());
    harness->key(Qt::Key_I);
    EXPECT_FALSE(layer->showingMetadata());

    layer->setCanShowMetadata(true);
    EXPECT_TRUE(info->isEnabled());
    harness->key(Qt::Key_I);
    ASSERT_TRUE(layer->showingMetadata());
    const fs::path original = *shownViewer()->bridge()->localURL();
    EXPECT_EQ(layer->metadataRequest()->item.id, first);
    EXPECT_EQ(layer->metadataRequest()->localURL, original);
    EXPECT_EQ(layer->metadataHeldPaths(), std::vector<fs::path>{original});
    EXPECT_TRUE(ImmersiveMediaFiles::shared()->isHeld(original));
    layer->dismissMetadata();
    EXPECT_FALSE(layer->showingMetadata());
    EXPECT_FALSE(ImmersiveMediaFiles::shared()->isHeld(original));

    pageToHeldNeighbour(next);
    harness->click(info);
    ASSERT_TRUE(layer->showingMetadata());
    EXPECT_EQ(layer->metadataRequest()->item.id, next);
    EXPECT_FALSE(layer->metadataRequest()->localURL);
    EXPECT_FALSE(layer->metadataRequest()->vessaResources);
    EXPECT_TRUE(layer->metadataHeldPaths().empty());
    layer->dismissMetadata();
    layer->setCanShowMetadata(false);
    held->release();
}

// The header shows each item's own capture: the real photo's day and time at its EXIF offset, then
// a video's at its server zone, nothing of the photo left behind.
TEST_F(ViewerChromeTest, TheHeaderShowsEachItemsOwnDayAndTimeInItsZone) {
    const auto samples = sharedFixtures("livephoto-real");
    if (!samples || !fs::exists(*samples / "et-Google.jpg")) GTEST_SKIP() << "the real sample files are absent";
    ScopedLocaleAndZone fixed{"en_GB", "Asia/Tokyo"};
    // The photo next to the video gets the real file.
    const int video = indexOf("v");
    const bool videoFirst = video == 0;
    const std::string photo = page->items()[static_cast<std::size_t>(videoFirst ? 1 : video - 1)].id;
    library().setItemContent(photo, server.contentStore().addBytes(fileBytes(*samples / "et-Google.jpg")));

    open(photo);
    ImmersiveCaptureHeaderModel* header = shownViewer()->header();
    header->setNow([] { return Date{1797422400}; });
    QQuickItem* title = harness->item("captureHeader.title");
    QQuickItem* subtitle = harness->item("captureHeader.subtitle");
    // 2023:10:06 22:53:51 at +02:00.
    ASSERT_TRUE(harness->waitFor([&] { return title->property("text").toString() == "Friday"; }))
        << title->property("text").toString().toStdString();
    EXPECT_EQ(subtitle->property("text").toString(), "22:53");
    EXPECT_EQ(title->property("textFormat").toInt(), Qt::PlainText);
    harness->screenshot("viewer-chrome-header");

    harness->key(videoFirst ? Qt::Key_Left : Qt::Key_Right);
    ASSERT_TRUE(harness->waitFor([&] { return shownViewer()->currentItem()->id == "v"; }));
    EXPECT_EQ(title->property("text").toString(), "Sunday");
    EXPECT_EQ(subtitle->property("text").toString(), "10:30");
    EXPECT_EQ(header->embeddedReadCount(), 1);
}
