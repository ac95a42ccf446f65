// The preview beside a Photos grid cell's menu, in the real window under xvfb-run with real
// OpenGL: a right-click shows the item's picture from memory at once in a box of its shape, a
// video then plays muted in it, an archive plays its paired video once and keeps its still, and a
// menu closed before the media's pause sends nothing to the server.
#include "share-model-ui/ShareMediaFixture.hpp"

#include "LitPixels.hpp"
#include "archive/VessaWriter.hpp"
#include "media-cache/ui/ZorvaneSharePreviewImages.hpp"
#include "share-client/ZorvaneSharePreviewCacheKeys.hpp"
#include "support/ZorvaneMetadataMediaRoute.hpp"
#include "support/ui/PhotosSceneWindow.hpp"
#include "support/ui/QmlTestHarness.hpp"
#include "viewer/LibraryContextPreviewSize.hpp"
#include "viewer/ui/LibraryContextMediaPreviewModel.hpp"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

using namespace kestrune;
using namespace kestrune::testing;
namespace fs = std::filesystem;

namespace {

// Hang guards only: decoding and drawing share a loaded machine with other tests.
constexpr auto kDeadline = std::chrono::minutes(2);

class ContextPreviewTest : public ShareMediaFixture {
protected:
    ContextPreviewTest() {
        // The signed stream address names no port: send the media host's 443 to the server.
        services.sessionConfiguration.connectTo = {std::string(HttpsTestServer::mediaHost) + ":443:127.0.0.1:" +
                                                   std::to_string(server.http().port())};
    }
    ~ContextPreviewTest() override {
        harness.reset();
        window.reset();
    }

    void SetUp() override {
        if (!samples) GTEST_SKIP() << "the shared Live Photo samples are absent";
        ASSERT_NO_THROW(ZorvaneSharePreviewImages::shared().clearPreviewCaches());
    }

    ZorvaneShareItem addMovie(const std::string& id) {
        const Bytes bytes = readFile(*samples / "oxp-IMG_3582.mov");
        const std::string original(bytes.begin(), bytes.end());
        media.setOriginal(id, original);
        return addFile(id, id + ".mov", original, {{"mime", "video/quicktime"}});
    }
    ZorvaneShareItem addArchive(const std::string& id) {
        VessaArchiveInput input;
        input.photo = {VessaResourceRole::photo, "photo", "IMG_3582.HEIC", "public.heic", *samples / "oxp-IMG_3582.HEIC"};
        input.pairedVideo = {VessaResourceRole::pairedVideo, "pairedVideo", "IMG_3582.mov",
                             "com.apple.quicktime-movie", *samples / "oxp-IMG_3582.mov"};
        const fs::path archive = roots.root() / "made" / (id + ".vessa");
        fs::create_directories(archive.parent_path());
        writeVessaArchive(input, archive);
        const Bytes bytes = readFile(archive);
        return addFile(id, id + ".VESSA", std::string(bytes.begin(), bytes.end()), {{"mime", "application/octet-stream"}});
    }
    // A presentation preview of `width` × `height` in memory, as the grid's cells leave them.
    void cachePreview(const ZorvaneShareItem& item, int width, int height) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(QColor(40, 160, 220));
        ZorvaneSharePreviewImages::shared().insert(image, presentationPreviewCacheKey(item, "acct-1"));
    }

    // The real window on the Photos section, its grid showing `count` items.
    void open(int count) {
        model = connected();
        ASSERT_TRUE(model->isConnected());
        openPhotosSceneWindow(window, harness, *model, roots.root() / "restoration", intents);
        if (::testing::Test::HasFatalFailure()) return;
        harness->window()->requestActivate();
        ASSERT_TRUE(harness->waitFor([&] {
            return window->photosModel() && window->photosModel()->itemCount() == count &&
                   !window->photosModel()->loading();
        }));
    }

    QObject* menu() const { return harness->root()->findChild<QObject*>(QStringLiteral("photos.itemMenu")); }
    // A right-click on the item's cell, as a user's; the menu and its preview appear in it.
    void rightClick(const std::string& id) {
        QQuickItem* cell = nullptr;
        ASSERT_TRUE(harness->waitFor([&] {
            cell = harness->find(QString::fromStdString("photos.cell." + id));
            return cell && cell->isVisible() && cell->width() > 0;
        }));
        const QPointF centre = cell->mapToScene(QPointF(cell->width() / 2, cell->height() / 2));
        QTest::mouseClick(harness->window(), Qt::RightButton, {}, centre.toPoint());
        ASSERT_TRUE(menu()->property("visible").toBool());
    }
    void closeMenu() {
        QMetaObject::invokeMethod(menu(), "close");
        ASSERT_TRUE(harness->waitFor([&] { return preview() == nullptr; }));
    }
    QQuickItem* previewItem() const { return harness->find(QStringLiteral("contextPreview")); }
    LibraryContextMediaPreviewModel* preview() const {
        QQuickItem* item = previewItem();
        return item ? item->property("viewModel").value<LibraryContextMediaPreviewModel*>() : nullptr;
    }
    QRect previewRect() const {
        QQuickItem* item = previewItem();
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toRect();
    }
    QSizeF expectedBox(std::optional<double> aspect) const {
        const PhotoSize size = contextPreviewSize(aspect, {double(harness->window()->width()), double(harness->window()->height())});
        return {size.width, size.height};
    }
    // Requests for the item's media: its signed stream address, the stream, its original.
    std::size_t mediaRequests(const std::string& id) {
        return requestsUnder("/api/items/" + id + "/view") + requestsUnder("/media/view/" + id) +
               requestsUnder("/api/items/" + id + "/download");
    }

    std::optional<fs::path> samples = sharedFixtures("livephoto-real");
    ZorvaneMetadataMediaRoute media{server.http()};
    KestruneIntentNavigation intents;
    std::unique_ptr<ShareViewModel> model;
    std::unique_ptr<SceneWindowModel> window;
    // Last: the view goes before its models.
    std::unique_ptr<QmlTestHarness> harness;
};

}  // namespace

// The cached picture and its shape are there in the first frame; 90 ms later the movie streams,
// muted, into the box. Its end stops nothing: the player and its last frame stay.
TEST_F(ContextPreviewTest, AVideoShowsItsCachedPictureAtOnceThenPlaysMutedAndItsEndStopsNothing) {
    const ZorvaneShareItem movie = addMovie("m1");
    cachePreview(movie, 400, 200);
    open(1);
    rightClick("m1");
    LibraryContextMediaPreviewModel* shown = preview();
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->cachedImage()->hasImage());
    EXPECT_TRUE(harness->item(QStringLiteral("contextPreview.cachedImage"))->isVisible());
    EXPECT_FALSE(harness->item(QStringLiteral("contextPreview.thumbnail"))->isVisible());
    EXPECT_EQ(shown->cachedAspectRatio(), 2.0);
    EXPECT_EQ(previewItem()->size(), expectedBox(2.0));
    EXPECT_EQ(mediaRequests("m1"), 0u);

    ImmersiveMediaLoader& loader = *shown->loader();
    ASSERT_TRUE(harness->waitFor([&] { return loader.videoPlayer() && loader.videoPlayer()->position() > 100; }, kDeadline))
        << (loader.videoPlayer() ? loader.videoPlayer()->errorString().toStdString() : "no player");
    QMediaPlayer* player = loader.videoPlayer();
    EXPECT_TRUE(player->audioOutput()->isMuted());
    EXPECT_TRUE(shown->showsPlayer());
    EXPECT_TRUE(harness->item(QStringLiteral("contextPreview.video"))->isVisible());
    EXPECT_TRUE(harness->waitFor([&] { return litShare(harness->window()->grabWindow(), previewRect()) > 0.3; }, kDeadline));
    harness->screenshot(QStringLiteral("context-preview-video"));

    ASSERT_TRUE(harness->waitFor([&] { return player->mediaStatus() == QMediaPlayer::EndOfMedia; }, kDeadline));
    EXPECT_EQ(loader.videoPlayer(), player);
    EXPECT_TRUE(shown->showsPlayer());
    EXPECT_EQ(loader.loadedItemIDText(), QStringLiteral("m1"));

    closeMenu();
}

// An archive, named in capitals: its still, then its paired video over it, which plays once and
// leaves the still on screen.
TEST_F(ContextPreviewTest, AnArchivesPairedVideoPlaysOnceThenItsStillStays) {
    addArchive("a1");
    open(1);
    rightClick("a1");
    LibraryContextMediaPreviewModel* shown = preview();
    ASSERT_NE(shown, nullptr);
    // Nothing in memory: the box keeps its 4:3 shape over the thumbnail view.
    EXPECT_FALSE(shown->cachedImage()->hasImage());
    EXPECT_TRUE(harness->item(QStringLiteral("contextPreview.thumbnail"))->isVisible());
    EXPECT_EQ(previewItem()->size(), expectedBox(std::nullopt));

    ImmersiveMediaLoader& loader = *shown->loader();
    ASSERT_TRUE(harness->waitFor([&] { return loader.isVessaPlaying(); }, kDeadline));
    QMediaPlayer* motion = loader.vessaPlayer();
    ASSERT_NE(motion, nullptr);
    EXPECT_EQ(loader.videoPlayer(), nullptr);
    EXPECT_TRUE(shown->showsVessaStill());
    EXPECT_TRUE(shown->showsPlayer());
    EXPECT_TRUE(harness->waitFor([&] { return motion->position() > 100; }, kDeadline))
        << "the motion did not play: " << motion->errorString().toStdString();
    harness->screenshot(QStringLiteral("context-preview-archive-playing"));

    ASSERT_TRUE(harness->waitFor([&] { return !loader.isVessaPlaying(); }, kDeadline));
    EXPECT_EQ(loader.vessaPlayer(), motion);
    EXPECT_FALSE(shown->showsPlayer());
    EXPECT_FALSE(harness->item(QStringLiteral("contextPreview.video"))->isVisible());
    EXPECT_TRUE(shown->showsVessaStill());
    EXPECT_TRUE(harness->item(QStringLiteral("contextPreview.vessaStill"))->isVisible());
    EXPECT_NE(motion->playbackState(), QMediaPlayer::PlayingState);
    EXPECT_TRUE(harness->waitFor([&] { return litShare(harness->window()->grabWindow(), previewRect()) > 0.3; }));
    harness->screenshot(QStringLiteral("context-preview-archive-still"));

    closeMenu();
}

// A menu closed before the media's pause is over starts nothing: the server never hears of the
// item's media, while the next item's preview, opened later, loads as usual.
TEST_F(ContextPreviewTest, ClosingBeforeTheMediaStartsSendsNothing) {
    const ZorvaneShareItem first = addMovie("m1");
    const ZorvaneShareItem second = addMovie("m2");
    cachePreview(first, 300, 300);
    cachePreview(second, 300, 300);
    open(2);
    rightClick("m1");
    ASSERT_NE(preview(), nullptr);
    EXPECT_EQ(preview()->loader()->loadedItemIDText(), QString());
    // The closed view is destroyed only later; its loader must not start meanwhile, whether or
    // not its request would beat the destruction to the server.
    ImmersiveMediaLoader* closed = preview()->loader();
    bool closedLoaded = false;
    QObject::connect(closed, &ImmersiveMediaLoader::isLoadingChanged, closed,
                     [&closedLoaded, closed] { closedLoaded = closedLoaded || closed->isLoading(); });
    QMetaObject::invokeMethod(menu(), "close");
    ASSERT_TRUE(harness->waitFor([&] { return preview() == nullptr; }));

    rightClick("m2");
    ASSERT_TRUE(harness->waitFor([&] { return mediaRequests("m2") > 0; }, kDeadline));
    EXPECT_EQ(preview()->loader()->loadedItemIDText(), QStringLiteral("m2"));
    EXPECT_FALSE(closedLoaded);
    EXPECT_EQ(mediaRequests("m1"), 0u);
    closeMenu();
}
