// The first frame of a video in the viewer against a bare player: for both real Live Photo movies,
// the time from the viewer's load start (its wait before loading excluded) to the first frame in
// the page, streamed from the loopback server through the stream device, alternating over 15
// rounds with a bare QMediaPlayer and QVideoSink playing the same file. It prints the medians, the
// ratio and the overhead (viewer − bare); goal: overhead ≤ 0.5 × bare + 100 ms. Run it on a real
// GL display (xvfb-run); without the shared samples it skips.
#include "support/ViewerBenchWorld.hpp"

#include <QMediaPlayer>
#include <QVideoFrame>
#include <QVideoSink>
#include <QtQml/qqmlextensionplugin.h>

#include <optional>

Q_IMPORT_QML_PLUGIN(Kestrune_UiPlugin)

namespace {

using namespace kestrune;
using namespace kestrune::bench;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 15;

double since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// A bare player's first frame of `file`, in milliseconds; nothing when none came.
std::optional<double> bareFirstFrame(const std::filesystem::path& file) {
    QMediaPlayer player;
    QVideoSink sink;
    player.setVideoSink(&sink);
    std::optional<double> first;
    const Clock::time_point start = Clock::now();
    QObject::connect(&sink, &QVideoSink::videoFrameChanged, [&](const QVideoFrame& frame) {
        if (!first && frame.isValid()) first = since(start);
    });
    player.setSource(QUrl::fromLocalFile(QString::fromStdString(file.string())));
    player.play();
    runUntil([&] { return first.has_value() || player.error() != QMediaPlayer::NoError; }, 60);
    player.stop();
    return first;
}

// The viewer's first frame of `movie` in its page, from the load's start, in milliseconds.
std::optional<double> viewerFirstFrame(ViewerBenchWindow& window, const ZorvaneShareItem& movie) {
    window.open({movie}, movie.id, QRectF());
    ImmersivePageController* controller = nullptr;
    if (!runUntil([&] { return (controller = window.controller()) != nullptr; }, 30)) return std::nullopt;
    std::optional<Clock::time_point> start;
    std::optional<double> first;
    QObject::connect(controller->loader(), &ImmersiveMediaLoader::isLoadingChanged, controller, [&, controller] {
        if (!start && controller->loader()->isLoading()) start = Clock::now();
    });
    if (controller->loader()->isLoading()) start = Clock::now();
    // The page's output is there from the start; its sink gets the frames.
    auto* sink = controller->currentPage()->videoOutput()->property("videoSink").value<QVideoSink*>();
    if (!sink) return std::nullopt;
    QObject::connect(sink, &QVideoSink::videoFrameChanged, controller, [&](const QVideoFrame& frame) {
        if (!first && start && frame.isValid()) first = since(*start);
    });
    runUntil([&] {
        QMediaPlayer* player = controller->loader()->videoPlayer();
        return first.has_value() || (player && player->error() != QMediaPlayer::NoError);
    }, 60);
    window.closeAll();
    return first;
}

void firstFrames(benchmark::State& state, const char* sample) {
    const auto file = std::filesystem::path(KESTRUNE_SHARED_DIR) / "fixtures" / "livephoto-real" / sample;
    if (!std::filesystem::exists(file)) {
        state.SkipWithError("the shared Live Photo samples are absent");
        return;
    }
    ViewerBenchWorld world;
    const ZorvaneShareItem movie = world.addFile("m1", sample, "video/quicktime", fileBytes(file));
    ViewerBenchWindow window(world, QSize(960, 720));
    if (!window.error().empty()) {
        state.SkipWithError(window.error().c_str());
        return;
    }
    runUntil([&] { return window.window()->isExposed(); });
    std::vector<double> viewer;
    std::vector<double> bare;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            const auto inViewer = viewerFirstFrame(window, movie);
            const auto alone = bareFirstFrame(file);
            if (!inViewer || !alone) {
                state.SkipWithError(inViewer ? "the bare player drew no frame" : "the viewer drew no frame");
                return;
            }
            viewer.push_back(*inViewer);
            bare.push_back(*alone);
        }
    }
    const double viewerMedian = median(viewer);
    const double bareMedian = median(bare);
    state.counters["viewer_median_ms"] = viewerMedian;
    state.counters["bare_median_ms"] = bareMedian;
    state.counters["ratio"] = bareMedian > 0 ? viewerMedian / bareMedian : 0;
    state.counters["overhead_ms"] = viewerMedian - bareMedian;
    state.counters["overhead_goal_ms"] = 0.5 * bareMedian + 100;
}

}  // namespace

int main(int argc, char** argv) {
    return kestrune::bench::runViewerBenchmarks(argc, argv, [] {
        for (const char* sample : {"oxp-IMG_3582.mov", "pg-IMG_7943_HEVC.MOV"}) {
            benchmark::RegisterBenchmark((std::string("first_frame/") + sample).c_str(),
                                         [sample](benchmark::State& state) { firstFrames(state, sample); })
                ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
        }
    });
}
