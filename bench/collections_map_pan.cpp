// The library map panned and zoomed as a user does, over the in-process test server: 2,000
// clusters on a grid over Europe, a few hundred of them in an 800 × 600 view, the offline outline
// drawn on a worker and the map's rest on the event loop's timers.
// Each marker shows its item's thumbnail, loaded from the server as the window loads it.
// - drag_then_zoom: the left button held and moved every 16 ms for 5 s along a circle, let go,
//   then ten wheel notches (in and out in turn), each left to rest. Measured over all of it: the
//   main-thread gaps (goals: p99 <= 16 ms, worst <= 50 ms), the outline paintings in flight at
//   once (goal: at most one), the cluster requests per move that came to rest (goal: one) and the
//   markers alive at the peak; the gaps also for the drag and for the zooms alone.
// Run under xvfb-run to draw through a real window system; offscreen otherwise.
#include "collections/WorldOutlineStore.hpp"
#include "collections/ui/CollectionsRootModel.hpp"
#include "collections/ui/LibraryMapCanvas.hpp"
#include "collections/ui/LibraryMapModel.hpp"
#include "photos/ui/ImmersiveIdlePresenter.hpp"
#include "photos/ui/QtDelayedStepScheduler.hpp"
#include "support/BestOfRuns.hpp"
#include "support/CollectionsBenchWorld.hpp"
#include "support/WindowPointer.hpp"

#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

Q_IMPORT_QML_PLUGIN(Kestrune_UiPlugin)

using namespace kestrune;
using namespace kestrune::testing;
using namespace kestrune::bench;

namespace {

using Clock = std::chrono::steady_clock;

const std::string account = "acct-map";
constexpr int kRows = 50;
constexpr int kColumns = 40;

struct MapWorld : CollectionsBenchWorld {
    MapWorld() {
        server.addAccount(account, account);
        libraries.addSpace(account, "vault", "Vault", "owner");
        ZorvaneLibraryServerState& library = libraries.library(account);
        std::vector<std::shared_ptr<const std::string>> pictures;
        for (int i = 0; i < 16; ++i) pictures.push_back(jpeg(QColor::fromHsv((i * 47) % 360, 200, 220)));
        // Half a degree apart north to south, one degree west to east: 35°–59.5° N, 10° W–29° E.
        for (int row = 0; row < kRows; ++row) {
            for (int column = 0; column < kColumns; ++column) {
                const std::string id = std::to_string(row * kColumns + column);
                library.addItem("vault", {{"id", "i" + id}, {"kind", "file"}, {"name", "i" + id + ".jpg"},
                                          {"mime", "image/jpeg"}, {"size", 1000}, {"preview_revision", 1}});
                previews.setPreview("i" + id, pictures[std::size_t(column) % pictures.size()],
                                    pictures[std::size_t(row) % pictures.size()]);
                library.addCluster("c-" + id, 35 + row * 0.5, -10 + column, 1 + (row + column) % 9, "i" + id);
            }
        }
    }
};

MapWorld& mapWorld() {
    static MapWorld shared;
    return shared;
}

struct PanFigures {
    MainThreadStallProbe::Report stalls;
    // The same over the drag alone and over the zooms alone.
    MainThreadStallProbe::Report drag;
    MainThreadStallProbe::Report zooms;
    std::size_t peakRasters = 0;
    int peakMarkers = 0;
    std::size_t requests = 0;
    int settledMoves = 0;
};

PanFigures worstFigures;

void dragThenZoom(benchmark::State& state) {
    MapWorld& w = mapWorld();
    const auto outline = std::filesystem::path(KESTRUNE_EXECUTABLE).parent_path() / "world-outline.bin";
    if (!std::filesystem::exists(outline)) {
        state.SkipWithError("world-outline.bin is not built");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        // Cold: the outline's levels are decoded again in each run.
        WorldOutlineStore::setShared(std::make_shared<WorldOutlineStore>(outline));
        // A stored region over the middle of the grid: no fit, a few hundred clusters in view.
        MapBenchPage page(w, account, {47, 10, 8, 16});
        ShareViewModel& model = page.model;
        LibraryMapModel* map = page.map;

        auto shown = std::make_unique<CollectionsBenchWindow>(mapWindowQml, QStringLiteral("MapPan"), map);
        QQuickWindow* window = shown->window();
        if (!window) {
            state.SkipWithError(shown->error().c_str());
            return;
        }
        auto* canvas = qobject_cast<LibraryMapCanvas*>(shown->find(QStringLiteral("map.canvas")));
        const auto rested = [&] {
            return !map->settling() && !model.hasRunningWork() && !map->markers()->making() && canvas->ready() &&
                   canvas->rastersInFlight() == 0;
        };
        if (!canvas || !waitUntil([&] { return map->didFitInitial() && map->markers()->rowCount() > 0 && rested(); })) {
            state.SkipWithError("the map did not show");
            return;
        }
        const std::size_t requestsBefore = w.server.http().requestsTo("GET", "/api/library/map").size();
        state.ResumeTiming();

        PanFigures run;
        const auto sample = [&] {
            run.peakRasters = std::max(run.peakRasters, canvas->rastersInFlight());
            run.peakMarkers = std::max(run.peakMarkers, map->markers()->rowCount());
        };
        WindowPointer pointer(*window);
        const QPointF centre(400, 300);
        const Clock::time_point start = Clock::now();
        const auto elapsedMs = [&] {
            return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        };
        // Along a circle of 150 px, one turn every two seconds, so the view stays over the grid.
        const auto along = [&](double ms) {
            const double angle = ms / 2000.0 * 2 * M_PI;
            return centre + QPointF(150 * std::cos(angle) - 150, 150 * std::sin(angle));
        };
        QTimer mover;
        mover.setTimerType(Qt::PreciseTimer);
        mover.setInterval(16);
        QObject::connect(&mover, &QTimer::timeout, &mover, [&] {
            pointer.mouse(QEvent::MouseMove, along(elapsedMs()), Qt::LeftButton);
            sample();
        });
        MainThreadStallProbe probe;
        MainThreadStallProbe phase;
        probe.start();
        phase.start();
        pointer.mouse(QEvent::MouseButtonPress, along(0), Qt::LeftButton);
        mover.start();
        waitUntil([&] {
            sample();
            return elapsedMs() >= 5000;
        });
        mover.stop();
        run.drag = phase.stop();
        phase.start();
        pointer.mouse(QEvent::MouseButtonRelease, along(elapsedMs()), Qt::NoButton);
        ++run.settledMoves;
        waitUntil([&] {
            sample();
            return rested();
        });
        for (int zoom = 0; zoom < 10; ++zoom) {
            pointer.wheel(centre, zoom % 2 ? -1 : 1);
            ++run.settledMoves;
            waitUntil([&] {
                sample();
                return rested();
            });
        }
        run.zooms = phase.stop();
        run.stalls = probe.stop();
        run.requests = w.server.http().requestsTo("GET", "/api/library/map").size() - requestsBefore;

        state.PauseTiming();
        shown.reset();
        WorldOutlineStore::setShared(nullptr);
        if (run.stalls.worstMs >= worstFigures.stalls.worstMs) worstFigures = run;
        state.ResumeTiming();
    }
    state.counters["stall_p99_ms"] = worstFigures.stalls.p99Ms;
    state.counters["stall_worst_ms"] = worstFigures.stalls.worstMs;
    state.counters["rasters_in_flight_peak"] = double(worstFigures.peakRasters);
    state.counters["markers_peak"] = worstFigures.peakMarkers;
    state.counters["requests_per_rest"] = double(worstFigures.requests) / std::max(worstFigures.settledMoves, 1);
}

void printSummary() {
    if (worstFigures.settledMoves == 0) return;
    std::printf("\nMap drag (5 s, a move every 16 ms) then ten wheel zooms, 2,000 clusters, the worst run:\n");
    std::printf("main-thread gaps: p99 %.2f ms (goal <= 16), worst %.2f ms (goal <= 50)\n", worstFigures.stalls.p99Ms,
                worstFigures.stalls.worstMs);
    std::printf("  the drag alone: p99 %.2f ms, worst %.2f ms; its rest and the zooms: p99 %.2f ms, worst %.2f ms\n",
                worstFigures.drag.p99Ms, worstFigures.drag.worstMs, worstFigures.zooms.p99Ms,
                worstFigures.zooms.worstMs);
    std::printf("outline paintings in flight at once: %zu (goal <= 1)\n", worstFigures.peakRasters);
    std::printf("cluster requests: %zu for %d moves that came to rest (goal: one each)\n", worstFigures.requests,
                worstFigures.settledMoves);
    std::printf("markers alive at the peak: %d of %d clusters\n", worstFigures.peakMarkers, kRows * kColumns);
    std::printf("%s\n", loadAverageText().c_str());
}

}  // namespace

int main(int argc, char** argv) {
    return runDrawingBenchmark(argc, argv, "drag_then_zoom", dragThenZoom, 2, printSummary);
}
