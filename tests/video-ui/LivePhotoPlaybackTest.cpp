// Live Photo movies play through Qt Multimedia's GStreamer backend and reach the screen. Runs
// under xvfb-run with OpenGL: the offscreen platform draws no video frames.
#include "support/TemporaryDirectory.hpp"
#include "support/ui/QmlTestHarness.hpp"

#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

using kestrune::testing::QmlTestHarness;

namespace {

// The source is a required property, so it has to be given when the window is created. The player
// is exposed through an alias on the root, while the video area is found by its objectName.
// Endless looping keeps a short clip from ending while the checks below are still waiting.
const QByteArray playerScaffold = R"(
import QtQuick
import QtMultimedia

Window {
    id: root
    required property url source
    property alias player: player
    width: 480
    height: 360
    color: "black"

    MediaPlayer {
        id: player
        source: root.source
        videoOutput: output
        loops: MediaPlayer.Infinite
    }
    VideoOutput {
        id: output
        objectName: "output"
        anchors.fill: parent
    }
}
)";

// Some of the video area is lit: a frame was drawn, not only the black background.
bool showsPicture(const QImage& image, const QRect& area) {
    // One known pixel format makes the reads below independent of what the window grab returned.
    const QImage pixels = image.convertToFormat(QImage::Format_RGB32);
    // Clipping to the image keeps pixel() within bounds if the area reaches past the window's
    // edge.
    const QRect clipped = area.intersected(pixels.rect());
    qint64 lit = 0;
    for (int y = clipped.top(); y <= clipped.bottom(); y += 2) {
        for (int x = clipped.left(); x <= clipped.right(); x += 2) {
            if (qGray(pixels.pixel(x, y)) > 24) ++lit;
        }
    }
    // Every second pixel is read in both directions. A full 480 x 360 area gives 240 * 180 = 43200
    // samples, so more than 2160 must be brighter than grey level 24. An empty overlap gives 0
    // samples and counts as no picture.
    const qint64 sampled = qint64(clipped.width() / 2) * (clipped.height() / 2);
    return sampled > 0 && lit * 20 > sampled;  // more than 5 %
}

}  // namespace

TEST(LivePhotoPlayback, RealMoviesPlayAndReachTheScreen) {
    const auto folder = kestrune::testing::sharedFixtures("livephoto-real");
    if (!folder) GTEST_SKIP() << "the shared Live Photo samples are absent";
    for (const char* name : {"oxp-IMG_3582.mov", "pg-IMG_7943_HEVC.MOV"}) {
        SCOPED_TRACE(name);
        const auto path = *folder / name;
        ASSERT_TRUE(std::filesystem::exists(path));
        // Each movie gets a fresh harness and player, so an error or position left by the first
        // cannot affect the second.
        QmlTestHarness harness;
        QQuickWindow* window = harness.loadSource(
            playerScaffold, {{QStringLiteral("source"), QUrl::fromLocalFile(QString::fromStdString(path.string()))}});
        ASSERT_NE(window, nullptr);
        auto* player = harness.root()->property("player").value<QObject*>();
        ASSERT_NE(player, nullptr);
        ASSERT_TRUE(QMetaObject::invokeMethod(player, "play"));

        // Zero is the player's "no error" value. The waits below also end on an error, so a broken
        // backend is reported at once with its state instead of after the whole deadline.
        const auto failed = [&] { return player->property("error").toInt() != 0; };
        const auto state = [&] {
            return "error \"" + player->property("errorString").toString().toStdString() + "\", media status " +
                   std::to_string(player->property("mediaStatus").toInt()) + ", playback state " +
                   std::to_string(player->property("playbackState").toInt()) + ", position " +
                   std::to_string(player->property("position").toLongLong()) + " ms";
        };
        // Hang guards only: decoding and drawing share a loaded machine with other tests.
        constexpr auto deadline = std::chrono::minutes(2);
        ASSERT_TRUE(harness.waitFor([&] { return failed() || player->property("hasVideo").toBool(); }, deadline))
            << state();
        ASSERT_FALSE(failed()) << state();
        // Having a video track proves only that the file was opened. A position beyond 100 ms
        // shows that playback is moving.
        ASSERT_TRUE(harness.waitFor([&] { return failed() || player->property("position").toLongLong() > 100; }, deadline))
            << "the position did not advance: " << state();
        ASSERT_FALSE(failed()) << state();

        QQuickItem* output = harness.item(QStringLiteral("output"));
        ASSERT_NE(output, nullptr);
        // The grabbed image covers the whole window, so the item's own rectangle is first mapped
        // to scene coordinates.
        const QRect area = output->mapRectToScene(QRectF(0, 0, output->width(), output->height())).toRect();
        QImage frame;
        // EXPECT rather than ASSERT lets a black picture still reach the screenshot and the stop
        // call below.
        EXPECT_TRUE(harness.waitFor(
            [&] {
                // A new grab is made on every poll, because the position can advance before a
                // frame has been drawn.
                frame = window->grabWindow();
                return showsPicture(frame, area);
            },
            deadline))
            << "the video area stayed black: " << state();
        // The part of the name before the first dot is used, for example video-oxp-IMG_3582.
        harness.screenshot(QStringLiteral("video-") + QString::fromLatin1(name).section(QLatin1Char('.'), 0, 0));
        QMetaObject::invokeMethod(player, "stop");
    }
}
