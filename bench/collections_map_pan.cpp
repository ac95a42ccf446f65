// The library map panned and zoomed as a user does, over the in-process test server: 2,000
// clusters on a grid over Europe, some 300 to 600 of them in an 800 × 600 view all through the drag,
// the offline outline drawn on a worker and the map's rest on the event loop's timers.
// Each marker shows its item's thumbnail, loaded from the server as the window loads it.
// - drag_then_zoom: the left button held and moved every 16 ms for 5 s along a circle, let go,
//   then ten wheel notches (in and out in turn), each left to rest. Measured over all of it: the
//   main-thread gaps (goals: p99 <= 16 ms, worst <= 50 ms), the outline paintings in flight at
//   once (goal: at most one), the cluster requests per move that came to rest (goal: one), the
//   markers alive at the peak and the fewest clusters in view; the gaps also for the drag and for
//   the zooms alone.
// - bare_drag, the reference of the same run: the same drag over what the window draws moved as
//   one, with nothing placed or painted again: a plain Image of the outline painted once around
//   the view and a hundred marker-sized squares with their shadows, all in one item that a
//   MouseArea drags. The map's drag is printed beside it and as a ratio to it.
// Run under xvfb-run to draw through a real window system; offscreen otherwise.
#include "collections/MapDrawingRules.hpp"
#include "collections/MapProjection.hpp"
#include "collections/WorldOutlineStore.hpp"
#include "collections/ui/CollectionsRootModel.hpp"
#include "collections/ui/LibraryMapCanvas.hpp"
#include "collections/ui/LibraryMapModel.hpp"
#include "photos/ui/ImmersiveIdlePresenter.hpp"
#include "photos/ui/QtDelayedStepScheduler.hpp"
#include "support/BestOfRuns.hpp"
#include "support/CollectionsBenchWorld.hpp"
#include "support/WindowPointer.hpp"

#include <QTemporaryDir>
#include <QUrl>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>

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
    // The fewest of the window's clusters inside the view at any sample.
    std::size_t fewestInView = 0;
};

// The window's clusters inside the canvas's view as it stands.
std::size_t clustersInView(const LibraryMapModel& map, const LibraryMapCanvas& canvas) {
    const auto projection = MapProjection::make(canvas.region(), canvas.width(), canvas.height());
    if (!projection) return 0;
    return std::size_t(std::count_if(map.clusters().begin(), map.clusters().end(), [&](const auto& cluster) {
        const auto at = projection->project(cluster.latitude, cluster.longitude);
        return at.x >= 0 && at.x <= canvas.width() && at.y >= 0 && at.y <= canvas.height();
    }));
}

// The region the drag starts from: 12° by 24° around 47° N, 5° E, some 600 clusters; the circle
// takes the view up to 300 px east and 150 px north or south of it, where some 360 stay in view.
const std::vector<double> startRegion{47, 5, 12, 24};

constexpr int kBareSquares = 100;

// The window's content as one item: a plain Image of the outline painted once, oversized so that a
// drag of the circle's reach never shows its edge, and a hundred squares of the markers' size with
// their shadows over it, dragged by a MouseArea. Nothing of the map's own drawing, so that the
// reference stays what Qt Quick does at best whatever the map does.
const QByteArray bareWindowQml = R"(
import QtQuick
import Kestrune.Ui

Window {
    id: window
    property QtObject viewModel
    width: 800
    height: 600
    visible: true
    Item {
        id: content
        objectName: "bare.content"
        width: 800
        height: 600
        Image {
            objectName: "bare.picture"
            x: -400
            y: -300
            source: "@PICTURE@"
        }
        Repeater {
            model: 100
            Item {
                id: square
                required property int index
                x: 20 + (index % 10) * 78
                y: 10 + Math.floor(index / 10) * 59
                width: 58
                height: 58
                Rectangle {
                    anchors.fill: parent
                    anchors.margins: -3
                    radius: 13
                    color: Theme.dropShadow
                }
                Rectangle {
                    anchors.fill: parent
                    radius: 10
                    color: Qt.hsva((square.index * 47 % 360) / 360, 0.8, 0.86, 1)
                }
            }
        }
    }
    MouseArea {
        anchors.fill: parent
        drag.target: content
    }
}
)";

// The left button held and moved every 16 ms for 5 s along a circle of 150 px, one turn every
// two seconds, so that the view stays over the grid; `moved` after each move, `sample` between
// them too (the main thread runs it all along: only what costs next to nothing).
MainThreadStallProbe::Report dragAlongCircle(QQuickWindow& window, const std::function<void()>& moved,
                                             const std::function<void()>& sample) {
    WindowPointer pointer(window);
    const QPointF centre(400, 300);
    const Clock::time_point start = Clock::now();
    const auto elapsedMs = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); };
    const auto along = [&](double ms) {
        const double angle = ms / 2000.0 * 2 * M_PI;
        return centre + QPointF(150 * std::cos(angle) - 150, 150 * std::sin(angle));
    };
    QTimer mover;
    mover.setTimerType(Qt::PreciseTimer);
    mover.setInterval(16);
    QObject::connect(&mover, &QTimer::timeout, &mover, [&] {
        pointer.mouse(QEvent::MouseMove, along(elapsedMs()), Qt::LeftButton);
        moved();
        sample();
    });
    MainThreadStallProbe probe;
    probe.start();
    pointer.mouse(QEvent::MouseButtonPress, along(0), Qt::LeftButton);
    mover.start();
    waitUntil([&] {
        sample();
        return elapsedMs() >= 5000;
    });
    mover.stop();
    const MainThreadStallProbe::Report report = probe.stop();
    pointer.mouse(QEvent::MouseButtonRelease, along(elapsedMs()), Qt::NoButton);
    return report;
}

PanFigures worstFigures;
MainThreadStallProbe::Report worstBare;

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
        MapBenchPage page(w, account, startRegion);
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
        run.fewestInView = map->clusters().size();
        const auto sample = [&] {
            run.peakRasters = std::max(run.peakRasters, canvas->rastersInFlight());
            run.peakMarkers = std::max(run.peakMarkers, map->markers()->rowCount());
        };
        const auto counted = [&] { run.fewestInView = std::min(run.fewestInView, clustersInView(*map, *canvas)); };
        MainThreadStallProbe probe;
        MainThreadStallProbe phase;
        probe.start();
        run.drag = dragAlongCircle(*window, counted, sample);
        phase.start();
        ++run.settledMoves;
        waitUntil([&] {
            sample();
            return rested();
        });
        WindowPointer pointer(*window);
        for (int zoom = 0; zoom < 10; ++zoom) {
            pointer.wheel(QPointF(400, 300), zoom % 2 ? -1 : 1);
            ++run.settledMoves;
            waitUntil([&] {
                sample();
                return rested();
            });
            counted();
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
    state.counters["fewest_in_view"] = double(worstFigures.fewestInView);
    state.counters["requests_per_rest"] = double(worstFigures.requests) / std::max(worstFigures.settledMoves, 1);
}

void bareDrag(benchmark::State& state) {
    const auto outline = std::filesystem::path(KESTRUNE_EXECUTABLE).parent_path() / "world-outline.bin";
    if (!std::filesystem::exists(outline)) {
        state.SkipWithError("world-outline.bin is not built");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        // The picture as the map paints it for the start region and the circle's reach around it.
        WorldOutlineStore store(outline);
        const MapRegion around{startRegion[0], startRegion[1], startRegion[2] * 2, startRegion[3] * 2};
        const auto level = store.level(MapDrawingRules::outlineLevel(startRegion[2]));
        const QImage painted = LibraryMapCanvas::paint(around, QSize(1600, 1200), 1, level.get(), {});
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("outline.png"));
        if (!painted.convertToFormat(QImage::Format_RGB32).save(file)) {
            state.SkipWithError("the outline picture could not be saved");
            return;
        }
        QByteArray qml = bareWindowQml;
        qml.replace("@PICTURE@", QUrl::fromLocalFile(file).toEncoded());
        auto shown = std::make_unique<CollectionsBenchWindow>(qml, QStringLiteral("BareDrag"), nullptr);
        QQuickWindow* window = shown->window();
        if (!window) {
            state.SkipWithError(shown->error().c_str());
            return;
        }
        QQuickItem* picture = shown->find(QStringLiteral("bare.picture"));
        if (!picture || !waitUntil([&] { return picture->property("status").toInt() == 1; })) {
            state.SkipWithError("the bare map did not show");
            return;
        }
        state.ResumeTiming();
        const MainThreadStallProbe::Report run = dragAlongCircle(*window, [] {}, [] {});
        state.PauseTiming();
        shown.reset();
        if (run.worstMs >= worstBare.worstMs) worstBare = run;
        state.ResumeTiming();
    }
    state.counters["stall_p99_ms"] = worstBare.p99Ms;
    state.counters["stall_worst_ms"] = worstBare.worstMs;
}

void printSummary() {
    if (worstFigures.settledMoves == 0) return;
    std::printf("\nMap drag (5 s, a move every 16 ms) then ten wheel zooms, 2,000 clusters, at least %zu in the "
                "800 x 600 view all through, the worst run:\n",
                worstFigures.fewestInView);
    std::printf("main-thread gaps: p99 %.2f ms (goal <= 16), worst %.2f ms (goal <= 50)\n", worstFigures.stalls.p99Ms,
                worstFigures.stalls.worstMs);
    std::printf("  the drag alone: p99 %.2f ms, worst %.2f ms; its rest and the zooms: p99 %.2f ms, worst %.2f ms\n",
                worstFigures.drag.p99Ms, worstFigures.drag.worstMs, worstFigures.zooms.p99Ms,
                worstFigures.zooms.worstMs);
    if (worstBare.ticks > 0) {
        std::printf("  reference, the same drag over the outline and %d squares moved as one: p99 %.2f ms, worst %.2f "
                    "ms; the map's drag / reference: p99 %.2f, worst %.2f\n",
                    kBareSquares, worstBare.p99Ms, worstBare.worstMs,
                    worstFigures.drag.p99Ms / std::max(worstBare.p99Ms, 0.001),
                    worstFigures.drag.worstMs / std::max(worstBare.worstMs, 0.001));
    }
    std::printf("outline paintings in flight at once: %zu (goal <= 1)\n", worstFigures.peakRasters);
    std::printf("cluster requests: %zu for %d moves that came to rest (goal: one each)\n", worstFigures.requests,
                worstFigures.settledMoves);
    std::printf("markers alive at the peak: %d of %d clusters\n", worstFigures.peakMarkers, kRows * kColumns);
    std::printf("%s\n", loadAverageText().c_str());
}

}  // namespace

int main(int argc, char** argv) {
    return runDrawingBenchmarks(argc, argv, {{"bare_drag", bareDrag, 2}, {"drag_then_zoom", dragThenZoom, 2}},
                                printSummary);
}
