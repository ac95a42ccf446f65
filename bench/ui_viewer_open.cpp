// Opening the viewer from a grid cell whose presentation preview is in memory: from the
// presenter's open(...) to the first frame that shows that preview, either flying out of the cell
// or on the page. It counts the frames swapped up to and including that one (goal: 1) and the time
// it took. Run it on a real GL display (xvfb-run) to draw as the desktop draws; offscreen draws in
// software.
#include "support/ViewerBenchWorld.hpp"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Kestrune_UiPlugin)

namespace {

using namespace kestrune;
using namespace kestrune::bench;
using Clock = std::chrono::steady_clock;

void openToFirstFrame(benchmark::State& state) {
    ViewerBenchWorld world;
    std::vector<ZorvaneShareItem> items;
    for (int i = 0; i < 20; ++i) {
        const std::string id = "p" + std::to_string(i);
        items.push_back(world.addPhotoWithPreview(id, id + ".jpg", "not decoded: the preview shows first", i * 17));
    }
    ViewerBenchWindow window(world, QSize(1280, 800));
    if (!window.error().empty()) {
        state.SkipWithError(window.error().c_str());
        return;
    }
    runUntil([&] { return window.window()->isExposed(); });

    std::vector<double> frames;
    std::vector<double> milliseconds;
    int round = 0;
    for (auto _ : state) {
        const std::string id = items[static_cast<std::size_t>(round++ % 20)].id;
        int swapped = 0;
        std::optional<int> shownAt;
        Clock::time_point start;
        Clock::time_point shown;
        // Read when the frame is done: what the frame just swapped was drawn from.
        QMetaObject::Connection connection = QObject::connect(window.window(), &QQuickWindow::frameSwapped, [&] {
            ++swapped;
            ImmersivePageController* controller = window.controller();
            if (shownAt || !controller) return;
            const bool flying = controller->heroVisible() && controller->heroPicture()->hasImage();
            const bool paged = controller->pagerVisible() && controller->currentPage()->hasPicture();
            if (flying || paged) {
                shownAt = swapped;
                shown = Clock::now();
            }
        });
        start = Clock::now();
        window.open(items, id, QRectF(40, 40, 120, 120));
        const bool done = runUntil([&] { return shownAt.has_value(); }, 30);
        QObject::disconnect(connection);
        if (!done) {
            state.SkipWithError("the preview never reached the screen");
            return;
        }
        frames.push_back(*shownAt);
        milliseconds.push_back(std::chrono::duration<double, std::milli>(shown - start).count());
        state.PauseTiming();
        window.closeAll();
        state.ResumeTiming();
    }
    state.counters["frames_median"] = median(frames);
    state.counters["frames_worst"] = percentile(frames, 1.0);
    state.counters["ms_median"] = median(milliseconds);
    state.counters["ms_worst"] = percentile(milliseconds, 1.0);
}

}  // namespace

int main(int argc, char** argv) {
    return kestrune::bench::runViewerBenchmarks(argc, argv, [] {
        benchmark::RegisterBenchmark("open_to_first_preview_frame", openToFirstFrame)
            ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(15);
    });
}
