// Drag-to-select on the real Photos page of 10,000 photos while their thumbnails load, 8 columns
// in an 800 × 600 window, against the page's plain fling in the same run:
// - fling_page_10000: photos_grid_fling's fling from the newest item to the oldest;
// - drag_select_10000: in selection mode, the mouse pressed on the first item and moved sideways
//   onto the last column, then held near the bottom edge for 5 s while the grid scrolls by itself,
//   then swept to the end by wheel events every 16 ms, 300 points each.
// Printed at the end: the main-thread gaps p99 (goal <= 16 ms) and worst (goal <= 50 ms), the most
// writes of the selection between two frames (goal <= 1), whether every item is selected at the
// end, and the drag's p99 over the fling's (goal <= 1.25). Offscreen unless QT_QPA_PLATFORM says
// otherwise.
#include "media-cache/ui/ZorvaneSharePreviewImages.hpp"
#include "media-cache/ui/ZorvaneSharePreviewViewLoads.hpp"
#include "support/PhotosBenchPage.hpp"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QWheelEvent>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(Kestrune_UiPlugin)

using namespace kestrune;
using namespace kestrune::bench;

namespace {

constexpr int holdMilliseconds = 5000;
constexpr int wheelMilliseconds = 16;
constexpr int wheelPoints = 300;

MainThreadStallProbe::Report flingFigures;
struct DragFigures {
    MainThreadStallProbe::Report hold;
    MainThreadStallProbe::Report sweep;
    SelectionWrites writes;
    std::size_t selected = 0;
    std::size_t items = 0;
    bool ran = false;
} dragFigures;

bool openPage(benchmark::State& state, PhotosPage& page) {
    const std::string error = page.open(10000);
    if (!error.empty()) state.SkipWithError(error.c_str());
    return error.empty();
}

void flingPage(benchmark::State& state) {
    for (auto _ : state) {
        clearPreviewCaches();
        PhotosPage page(world(), largeAccount);
        if (!openPage(state, page)) return;
        flingFigures = page.flingToTop({});
    }
    state.counters["stall_p99_ms"] = flingFigures.p99Ms;
    state.counters["stall_worst_ms"] = flingFigures.worstMs;
}

void dragSelect(benchmark::State& state) {
    for (auto _ : state) {
        clearPreviewCaches();
        PhotosPage page(world(), largeAccount);
        if (!openPage(state, page)) return;
        QQuickWindow* window = page.window();
        QQuickItem* grid = page.grid();
        PhotosRootModel& model = page.page();
        model.setSelecting(true);
        grid->setProperty("contentY", page.top());
        const std::string first = model.items().front().id;
        const std::string lastOfRow = model.items()[columns - 1].id;
        QQuickItem* firstCell = nullptr;
        QQuickItem* rowEnd = nullptr;
        if (!waitUntil([&] {
                firstCell = findNamed(grid, QString::fromStdString("photos.cell." + first));
                rowEnd = findNamed(grid, QString::fromStdString("photos.cell." + lastOfRow));
                return firstCell && rowEnd && firstCell->isVisible();
            }, 30)) {
            state.SkipWithError("the first row never showed");
            return;
        }

        DragFigures run;
        run.items = model.items().size();
        WritesPerFrame writes(window, &model, &PhotosRootModel::selectedChanged);
        const QPointF held = dragOntoBottomEdge(window, firstCell, rowEnd);
        if (!model.selectionDragActive()) {
            state.SkipWithError("no range began");
            return;
        }

        QElapsedTimer holding;
        holding.start();
        MainThreadStallProbe holdProbe;
        run.hold = holdProbe.measureWhile([&] { return holding.elapsed() >= holdMilliseconds; });

        QTimer wheel;
        wheel.setInterval(wheelMilliseconds);
        QObject::connect(&wheel, &QTimer::timeout, [&] {
            QWheelEvent event(held, window->mapToGlobal(held), QPoint(0, -wheelPoints), QPoint(0, -wheelPoints * 8 / 20),
                              Qt::LeftButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(window, &event);
        });
        wheel.start();
        MainThreadStallProbe sweepProbe;
        run.sweep = sweepProbe.measureWhile([&] {
            return grid->property("contentY").toDouble() >= gridBottom(grid) - 0.5 && model.selected().size() == run.items;
        });
        wheel.stop();
        run.selected = releaseRange(window, held, model);
        run.writes = writes.counts();
        run.ran = true;
        dragFigures = run;
    }
    state.counters["hold_stall_p99_ms"] = dragFigures.hold.p99Ms;
    state.counters["sweep_stall_p99_ms"] = dragFigures.sweep.p99Ms;
    state.counters["most_writes_per_frame"] = dragFigures.writes.most;
    state.counters["selected"] = double(dragFigures.selected);
}

void printSummary() {
    std::printf("\nplatform: %s; %s\n", qPrintable(QGuiApplication::platformName()), loadAverageText().c_str());
    if (!dragFigures.ran) return;
    const auto& d = dragFigures;
    const double p99 = std::max(d.hold.p99Ms, d.sweep.p99Ms);
    const double worst = std::max(d.hold.worstMs, d.sweep.worstMs);
    std::printf("drag-select, 10,000 items: gaps while held p50 %.2f / p99 %.2f / worst %.2f ms; while swept p50 %.2f / "
                "p99 %.2f / worst %.2f ms (goals p99 <= 16, worst <= 50)\n",
                d.hold.p50Ms, d.hold.p99Ms, d.hold.worstMs, d.sweep.p50Ms, d.sweep.p99Ms, d.sweep.worstMs);
    std::printf("selection writes: %zu over %zu frames, at most %d in one frame (goal <= 1)\n", d.writes.writes,
                d.writes.frames, d.writes.most);
    std::printf("selected at the end: %zu of %zu (goal: all)\n", d.selected, d.items);
    if (flingFigures.p99Ms > 0) {
        std::printf("drag / plain fling: p99 %.2f / %.2f ms = %.2f (goal <= 1.25); worst %.2f / %.2f ms\n", p99,
                    flingFigures.p99Ms, p99 / flingFigures.p99Ms, worst, flingFigures.worstMs);
    }
    // Its own CPU time moves far less than the gaps on a shared machine.
    std::printf("main-thread CPU: held %.0f ms over %.1f s, swept %.0f ms; the plain fling %.0f ms\n", d.hold.cpuMs,
                holdMilliseconds / 1000.0, d.sweep.cpuMs, flingFigures.cpuMs);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ZorvaneSharePreviewViewLoads previewLoads;
    benchmark::Initialize(&argc, argv);
    // The fling first: the drag's gaps are read against it.
    benchmark::RegisterBenchmark("fling_page_10000", flingPage)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    benchmark::RegisterBenchmark("drag_select_10000", dragSelect)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    return 0;
}
