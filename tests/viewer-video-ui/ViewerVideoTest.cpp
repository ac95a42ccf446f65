// The viewer's videos as a user meets them, under xvfb-run with real OpenGL: the real movies
// streamed from the test server through the viewer's stream device into the player and onto the
// screen, the transport's scrub and mute, Space, and the archive's motion while the mouse is held.
// The offscreen platform draws no video frames, hence a program of its own.
#include "LitPixels.hpp"
#include "archive/VessaWriter.hpp"
#include "media-cache/ui/ZorvaneSharePreviewImages.hpp"
#include "photos/ui/QtDelayedStepScheduler.hpp"
#include "share-model-ui/ShareMediaFixture.hpp"
#include "support/ZorvaneMetadataMediaRoute.hpp"
#include "support/ui/CapturedLog.hpp"
#include "support/ui/PointerGestures.hpp"
#include "support/ui/QmlTestHarness.hpp"
#include "viewer/ui/ImmersivePageController.hpp"
#include "viewer/ui/ImmersiveVideoTransportModel.hpp"
#include "viewer/ui/PhotosImmersiveViewerModel.hpp"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace kestrune;
using namespace kestrune::testing;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Hang guards only: decoding and drawing share a loaded machine with other tests.
constexpr auto kDeadline = std::chrono::minutes(2);

// The share of the window's middle (clear of the chrome at the top and bottom) that is lit: a
// movie's frame, not the black page under it.
double litShare(const QImage& shot) {
    return kestrune::testing::litShare(shot, QRect(shot.width() / 6, shot.height() / 4, shot.width() * 2 / 3, shot.height() / 3));
}

class ViewerVideoTest : public ShareMediaFixture {
protected:
    ViewerVideoTest() {
        // The signed stream address names no port: send the media host's 443 to the server.
        services.sessionConfiguration.connectTo = {std::string(HttpsTestServer::mediaHost) + ":443:127.0.0.1:" +
                                                   std::to_string(server.http().port())};
    }

    void SetUp() override {
        if (!samples) GTEST_SKIP() << "the shared Live Photo samples are absent";
        ASSERT_NO_THROW(ZorvaneSharePreviewImages::shared().clearPreviewCaches());
        model = connected();
        ASSERT_TRUE(model->isConnected());
    }
    void TearDown() override {
        harness.reset();
        viewerModel.reset();
    }

    ZorvaneShareItem addMovie(const std::string& id, const std::string& sample) {
        const Bytes bytes = readFile(*samples / sample);
        const std::string original(bytes.begin(), bytes.end());
        media.setOriginal(id, original);
        return addFile(id, sample, original, {{"mime", "video/quicktime"}});
    }

    // A viewer opened on `item` alone, filling a window of 480 × 360, without a flight.
    void open(const ZorvaneShareItem& item) {
        harness.reset();
        viewerModel.reset();
        auto* context = new ImmersiveViewerContext("v1", item.id, QRectF(), {item}, {}, model.get(), scheduler, {});
        viewerModel = std::make_unique<PhotosImmersiveViewerModel>(context, 1);
        viewerModel->setInteractive(true);
        harness = std::make_unique<QmlTestHarness>();
        ASSERT_NE(harness->loadView("PhotosImmersiveViewer", {{"viewModel", QVariant::fromValue(viewerModel.get())}}, {480, 360}), nullptr);
        harness->window()->requestActivate();
        controller = qobject_cast<ImmersivePageController*>(harness->item("immersive.controller"));
        ASSERT_NE(controller, nullptr);
        ASSERT_TRUE(harness->waitFor([&] { return controller->openingCompleted(); }));
    }

    // The streamed movie plays and its frames reach the screen.
    void waitPlayingOnScreen(const std::string& what) {
        ImmersiveMediaLoader& loader = *controller->loader();
        const auto state = [&] {
            QMediaPlayer* player = loader.videoPlayer();
            if (!player) return std::string("no player");
            return "error \"" + player->errorString().toStdString() + "\", media status " +
                   std::to_string(player->mediaStatus()) + ", playback state " +
                   std::to_string(player->playbackState()) + ", position " + std::to_string(player->position()) +
                   " ms";
        };
        const auto failed = [&] { return loader.videoPlayer() && loader.videoPlayer()->error() != QMediaPlayer::NoError; };
        ASSERT_TRUE(harness->waitFor([&] { return failed() || (loader.videoPlayer() && loader.videoPlayer()->position() > 100); },
                                     kDeadline))
            << what << ": " << state();
        ASSERT_FALSE(failed()) << what << ": " << state();
        EXPECT_TRUE(controller->currentPage()->showsPlayer());
        EXPECT_TRUE(harness->waitFor([&] { return litShare(harness->window()->grabWindow()) > 0.3; }, kDeadline))
            << what << ": the video stayed black, " << state();
    }

    ImmersiveVideoTransportModel& transport() const { return *viewerModel->transport(); }
    QQuickItem* item(const char* name) const { return harness->item(QString::fromLatin1(name)); }
    QPointF centre(QQuickItem* item) const { return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)); }

    std::optional<fs::path> samples = sharedFixtures("livephoto-real");
    ZorvaneMetadataMediaRoute media{server.http()};
    std::unique_ptr<ShareViewModel> model;
    QtDelayedStepScheduler scheduler;
    std::unique_ptr<PhotosImmersiveViewerModel> viewerModel;
    // Last: the view goes before its models.
    std::unique_ptr<QmlTestHarness> harness;
    ImmersivePageController* controller = nullptr;
};

}  // namespace

// Both real movies, one H.264 and one HEVC, stream from the media route through the device (never
// by their signed address) and into the player, autoplay muted and draw frames with the transport under
// them. Meanwhile the process logs everything it would, and the signature is in none of it.
TEST_F(ViewerVideoTest, BothRealMoviesStreamThroughTheDeviceAndReachTheScreen) {
    const std::vector<ZorvaneShareItem> movies{addMovie("m1", "oxp-IMG_3582.mov"),
                                               addMovie("m2", "pg-IMG_7943_HEVC.MOV")};
    std::optional<CapturedLog> capture(std::in_place);
    for (const ZorvaneShareItem& movie : movies) {
        SCOPED_TRACE(movie.id);
        server.http().clearLog();
        open(movie);
        waitPlayingOnScreen(movie.id);
        QMediaPlayer* player = controller->loader()->videoPlayer();
        // A phone's movie is small: it plays from memory by file, neither from the server's address
        // nor through Qt's device source, whose seeks can land on stale bytes.
        EXPECT_TRUE(player->source().toLocalFile().startsWith(QStringLiteral("/proc/self/fd/"))) << player->source().toString().toStdString();
        EXPECT_EQ(player->sourceDevice(), nullptr);
        EXPECT_TRUE(player->audioOutput()->isMuted());
        EXPECT_GT(requestsUnder("/media/view/" + movie.id), 0u);
        EXPECT_EQ(requestsUnder("/media/original/"), 0u);
        ASSERT_TRUE(viewerModel->showsVideoTransport());
        EXPECT_TRUE(item("viewer.transport")->isVisible());
        EXPECT_TRUE(harness->waitFor([&] { return transport().duration() > 0; }));
        EXPECT_EQ(transport().durationText(), ImmersiveVideoTransportModel::timeText(player->duration() / 1000.0));
        harness->screenshot(QStringLiteral("viewer-video-") + QString::fromStdString(movie.id));
    }
    const std::vector<QString> messages = capture->messages();
    capture.reset();
    EXPECT_FALSE(messages.empty());
    for (const QString& text : messages) EXPECT_FALSE(text.contains(QStringLiteral("c2lnbmVk"))) << text.toStdString();
}

// A video the viewer cannot play says so where the picture would be, with neither a black player
// nor a transport at 0:00: one whose stream the server does not serve (as a copy added to another
// album once was), and one whose bytes are no movie.
TEST_F(ViewerVideoTest, AVideoThatCannotBePlayedSaysSoInsteadOfPlayingBlack) {
    // A QuickTime file type box and then nothing a demuxer can read.
    std::string broken("\x00\x00\x00\x14" "ftypqt  \x00\x00\x02\x00qt  ", 20);
    broken += std::string(64 * 1024, 'Z');
    struct Row {
        const char* name;
        ZorvaneShareItem movie;
    };
    const Row rows[] = {
        {"not served", addFile("unserved", "IMG_0001.MOV", broken, {{"mime", "video/quicktime"}})},
        {"no movie", [&] {
             media.setOriginal("broken", broken);
             return addFile("broken", "IMG_0002.MOV", broken, {{"mime", "video/quicktime"}});
         }()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        open(row.movie);
        ImmersiveMediaPage& page = *controller->currentPage();
        ASSERT_TRUE(harness->waitFor([&] { return !page.failureText().isEmpty(); }, kDeadline));
        EXPECT_EQ(page.failureText(), QStringLiteral("This video can't be played."));
        EXPECT_FALSE(page.showsPlayer());
        EXPECT_FALSE(viewerModel->showsVideoTransport());
        QQuickItem* text = item(("immersive.failure." + row.movie.id).c_str());
        EXPECT_TRUE(text->isVisible());
        EXPECT_TRUE(item(("immersive.placeholder." + row.movie.id).c_str())->isVisible());
        EXPECT_TRUE(showsItem(harness->screenshot(QStringLiteral("viewer-video-unplayable-") +
                                                  QString::fromStdString(row.movie.id)),
                              text));
    }
}

// Space pauses the movie (a Live Photo's few seconds may have run out already; Space then plays it
// again). Paused, a click on the bar's far end keeps the position, and a drag along the bar to
// three quarters of it seeks exactly there; both leave it paused. Space plays on from there, and a
// click on the bar while it plays lets it play on. M and the mute button toggle the sound.
TEST_F(ViewerVideoTest, ScrubbingSeeksWhereTheBarSaysAndMuteFollowsMAndTheButton) {
    open(addMovie("m1", "oxp-IMG_3582.mov"));
    waitPlayingOnScreen("m1");
    QMediaPlayer* player = controller->loader()->videoPlayer();
    // The device's source learns the length a moment after the first frames.
    ASSERT_TRUE(harness->waitFor([&] { return player->duration() > 1000; }, kDeadline));
    const double duration = player->duration() / 1000.0;
    const auto seconds = [&] { return player->position() / 1000.0; };

    const QMediaPlayer::PlaybackState first = player->playbackState();
    harness->key(Qt::Key_Space);
    EXPECT_NE(player->playbackState(), first);
    if (player->playbackState() == QMediaPlayer::PlayingState) harness->key(Qt::Key_Space);
    ASSERT_EQ(player->playbackState(), QMediaPlayer::PausedState);
    transport().refresh();
    QQuickItem* bar = item("transport.progress");
    const QPoint farEnd = bar->mapToScene(QPointF(bar->width() - 2, bar->height() / 2)).toPoint();
    const double paused = seconds();
    QTest::mouseClick(harness->window(), Qt::LeftButton, {}, farEnd);
    EXPECT_TRUE(harness->waitFor([&] { return std::abs(seconds() - paused) < 0.05; }));
    EXPECT_EQ(player->playbackState(), QMediaPlayer::PausedState);

    transport().refresh();
    const QPointF from = centre(bar);
    const double dx = (0.75 - transport().fraction()) * bar->width();
    drag(harness->window(), from, from + QPointF(dx, 0), 8, 16ms, false);
    EXPECT_TRUE(transport().isScrubbing());
    EXPECT_EQ(transport().speedLabel(), QString());
    const double target = transport().shownPosition();
    EXPECT_NEAR(target, 0.75 * duration, 0.01);
    harness->screenshot(QStringLiteral("viewer-video-scrubbing"));
    QTest::mouseRelease(harness->window(), Qt::LeftButton, {}, (from + QPointF(dx, 0)).toPoint());
    EXPECT_FALSE(transport().isScrubbing());
    EXPECT_TRUE(harness->waitFor([&] { return std::abs(seconds() - target) < 0.25; }, kDeadline))
        << "the seek to " << target << " s landed at " << seconds() << " s";
    EXPECT_EQ(player->playbackState(), QMediaPlayer::PausedState);
    std::printf("[ MEASURED ] a seek to %.3f s landed at %.3f s (%+.0f ms)\n", target, seconds(),
                (seconds() - target) * 1000);

    harness->key(Qt::Key_Space);
    EXPECT_EQ(player->playbackState(), QMediaPlayer::PlayingState);
    // The click comes once the movie really runs, as a viewer's would: a seek asked for while
    // GStreamer is still changing state can find no duration and stall the pipeline (seen on a
    // loaded machine: "gst_segment_do_seek: assertion 'start <= stop' failed").
    EXPECT_TRUE(harness->waitFor([&] { return seconds() > target + 0.02 || player->mediaStatus() == QMediaPlayer::EndOfMedia; },
                                 kDeadline));
    QTest::mouseClick(harness->window(), Qt::LeftButton, {}, farEnd);
    EXPECT_EQ(player->playbackState(), QMediaPlayer::PlayingState);
    EXPECT_TRUE(harness->waitFor([&] { return seconds() > target + 0.2 || player->mediaStatus() == QMediaPlayer::EndOfMedia; },
                                 kDeadline))
        << "stuck at " << seconds() << " s; player error: " << player->errorString().toStdString()
        << "; viewer failure: " << controller->loader()->failureText().toStdString();

    ASSERT_TRUE(player->audioOutput()->isMuted());
    harness->key(Qt::Key_M);
    EXPECT_FALSE(player->audioOutput()->isMuted());
    EXPECT_FALSE(transport().isMuted());
    EXPECT_EQ(transport().muteAccessibleName(), QStringLiteral("Mute Video"));
    harness->click(item("transport.mute"));
    EXPECT_TRUE(player->audioOutput()->isMuted());
    EXPECT_EQ(transport().muteSymbol(), QStringLiteral("speaker.slash.fill"));
    harness->key(Qt::Key_M);
    EXPECT_FALSE(player->audioOutput()->isMuted());
}

// Holding the mouse on an archive plays its paired video over the still; the release stops it and
// rewinds it to the start.
TEST_F(ViewerVideoTest, HoldingTheMouseOnAnArchivePlaysItsMotionUntilTheRelease) {
    VessaArchiveInput input;
    input.photo = {VessaResourceRole::photo, "photo", "IMG_3582.HEIC", "public.heic", *samples / "oxp-IMG_3582.HEIC"};
    input.pairedVideo = {VessaResourceRole::pairedVideo, "pairedVideo", "IMG_3582.mov", "com.apple.quicktime-movie",
                         *samples / "oxp-IMG_3582.mov"};
    const fs::path archive = roots.root() / "made" / "IMG_3582.vessa";
    fs::create_directories(archive.parent_path());
    writeVessaArchive(input, archive);
    const Bytes bytes = readFile(archive);
    open(addFile("a1", "IMG_3582.vessa", std::string(bytes.begin(), bytes.end()), {{"mime", "application/octet-stream"}}));

    ImmersiveMediaLoader& loader = *controller->loader();
    ASSERT_TRUE(harness->waitFor([&] { return loader.vessaPlayer() && controller->currentPage()->hasPicture() && !loader.isLoading(); },
                                 kDeadline));
    EXPECT_FALSE(controller->currentPage()->showsPlayer());
    EXPECT_FALSE(viewerModel->showsVideoTransport());
    QMediaPlayer* motion = loader.vessaPlayer();

    const QPoint at = centre(controller).toPoint();
    QTest::mousePress(harness->window(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(harness->waitFor([&] { return loader.isVessaPlaying(); }));
    EXPECT_TRUE(controller->currentPage()->showsPlayer());
    EXPECT_TRUE(harness->waitFor([&] { return motion->position() > 100; }, kDeadline))
        << "the motion did not play: " << motion->errorString().toStdString();
    EXPECT_EQ(motion->playbackState(), QMediaPlayer::PlayingState);
    harness->screenshot(QStringLiteral("viewer-video-archive-held"));

    QTest::mouseRelease(harness->window(), Qt::LeftButton, {}, at);
    EXPECT_FALSE(loader.isVessaPlaying());
    EXPECT_FALSE(controller->currentPage()->showsPlayer());
    EXPECT_NE(motion->playbackState(), QMediaPlayer::PlayingState);
    EXPECT_TRUE(harness->waitFor([&] { return motion->position() == 0; }))
        << "at " << motion->position() << " ms, media status " << motion->mediaStatus() << ", playback state "
        << motion->playbackState();
}
