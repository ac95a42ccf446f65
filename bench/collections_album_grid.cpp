// A personal album's real screen, a window's sharing model signed in to the in-process test
// server, four columns in an 800 × 600 window, over the Photos benchmarks' libraries: each of their
// accounts has a personal album holding all its photos (10,000 and 1,000), with their thumbnails.
// - fling_photos_page_10000: photos_grid_fling's fling of the Photos page, the figure the album's
//   is read against, in the same run;
// - fling_album_1000 / fling_album_10000: the album flung from its first row to its last at the
//   bare grid's pace while its thumbnails load: main-thread gaps (goals: p99 <= 16 ms, worst
//   <= 50 ms), the peak of the process's threads (goal: the same within 2 for both albums), the
//   peak of the decoded thumbnails' bytes (goal: within the thumbnail budget);
// - first_screen_from_disk: the first screen's thumbnails in the disk cache and none in memory, the
//   frames from the album applying its items to the first frame in which every visible cell shows
//   its picture (goal <= 2), and the milliseconds. Run it under xvfb-run to draw through a real
//   window system; offscreen otherwise;
// - hold_range_10000: in selection mode, the mouse pressed on the first item, moved sideways onto
//   the last column, then held near the bottom edge for 5 s while the grid scrolls by itself: the
//   same gap goals, and at most one write of the selection between two frames.
// Printed at the end: the figures against their goals, and the album's fling p99 over the Photos
// page's (goal <= 1.25).
#include "collections/ui/PersonalAlbumModel.hpp"
#include "support/CollectionsBenchWorld.hpp"

#include <QElapsedTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

Q_IMPORT_QML_PLUGIN(Kestrune_UiPlugin)

using namespace kestrune;
using namespace kestrune::testing;
using namespace kestrune::bench;

namespace {

constexpr int holdMilliseconds = 5000;
const std::string largeAlbum = "album-10000";
const std::string smallAlbum = "album-1000";

// The Photos benchmarks' libraries, each with a personal album of all its photos.
World& albumWorld() {
    static World& shared = []() -> World& {
        World& w = world();
        const auto addAlbum = [&](const std::string& account, const std::string& album, const std::string& prefix,
                                  int count) {
            ZorvaneLibraryServerState& library = w.libraries.library(account);
            library.addPersonalAlbum(album, "Everything");
            for (int i = 0; i < count; ++i) library.addItemToPersonalAlbum(album, prefix + std::to_string(i));
        };
        addAlbum(largeAccount, largeAlbum, "p", 10000);
        addAlbum(smallAccount, smallAlbum, "q", 1000);
        return w;
    }();
    return shared;
}

const QByteArray kScaffold = R"(
import QtQuick
import Kestrune.Ui

Window {
    id: window
    required property PersonalAlbumModel viewModel
    width: 800
    height: 600
    visible: true
    PersonalAlbumView {
        anchors.fill: parent
        viewModel: window.viewModel
    }
}
)";

// One personal album's screen in its window, its sharing model signed in and a restoration of its
// own, so that no earlier run's position comes back.
class AlbumScreen {
public:
    AlbumScreen(World& world, const std::string& account, const std::string& albumID)
        : model_(world.share.services) {
        world.signIn(model_, account);
        restoration_ = world.restoration("album-restoration-" + std::to_string(++screens_), account);
        album_ = std::make_unique<PersonalAlbumModel>(model_, *restoration_, presenter_, albumID, "Everything");
    }
    ~AlbumScreen() {
        window_.reset();
        album_.reset();
        waitForPreviewWorkToEnd();
    }

    PersonalAlbumModel& album() { return *album_; }
    QQuickWindow* window() const { return window_ ? window_->window() : nullptr; }
    QQuickItem* grid() const { return window_ ? window_->find(QStringLiteral("album.grid")) : nullptr; }
    QQuickItem* cell(std::size_t row) const {
        const auto& items = album_->visibleItems();
        return row < items.size() ? window_->find(QString::fromStdString("album.cell." + items[row].id)) : nullptr;
    }

    // The screen in its window, which loads the album; the error text when it cannot be made.
    std::string show() {
        window_ = std::make_unique<CollectionsBenchWindow>(kScaffold, QStringLiteral("Album"), album_.get());
        return window_->window() ? std::string() : window_->error();
    }
    // Shown, `count` items listed and the first row on screen; else what went wrong.
    std::string open(std::size_t count) {
        if (std::string error = show(); !error.empty()) return error;
        if (!waitUntil([&] { return album_->visibleItems().size() == count && !model_.hasRunningWork(); }) ||
            album_->hasError()) {
            return "the album did not load";
        }
        if (!waitUntil([&] { return cell(0) && cell(0)->isVisible(); }, 30)) return "the first row never showed";
        return {};
    }
    std::vector<bool> visibleCellsShowingPictures() const {
        return bench::visibleCellsShowingPictures(window(), grid(), QStringLiteral("album.cell."));
    }

private:
    static inline int screens_ = 0;
    ShareViewModel model_;
    ImmersiveIdlePresenter presenter_;
    std::unique_ptr<SceneRestorationModel> restoration_;
    std::unique_ptr<PersonalAlbumModel> album_;
    std::unique_ptr<CollectionsBenchWindow> window_;
};

std::map<std::string, FlingFigures> figures;

void report(benchmark::State& state, const std::string& name, const FlingFigures& run) {
    run.count(state);
    figures[name] = run;
}

void flingPhotosPage(benchmark::State& state) {
    FlingFigures run;
    for (auto _ : state) {
        clearPreviewCaches();
        PhotosPage page(albumWorld(), largeAccount);
        if (const std::string error = page.open(10000); !error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        run.threadsBefore = processThreadCount();
        run.stalls = page.flingToTop([&] { run.sample(); });
    }
    report(state, "photos", run);
}

void flingAlbum(benchmark::State& state, const std::string& account, const std::string& albumID, std::size_t count,
                const std::string& name) {
    FlingFigures worst;
    for (auto _ : state) {
        clearPreviewCaches();
        AlbumScreen screen(albumWorld(), account, albumID);
        if (const std::string error = screen.open(count); !error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        FlingFigures run;
        run.threadsBefore = processThreadCount();
        QQuickItem* grid = screen.grid();
        run.stalls = flingTo(grid, [grid] { return gridBottom(grid); }, [&] { run.sample(); });
        if (run.stalls.worstMs >= worst.stalls.worstMs) worst = run;
    }
    report(state, name, worst);
}

FirstScreenRuns firstScreens;

void firstScreenFromDisk(benchmark::State& state) {
    World& w = albumWorld();
    clearPreviewCaches();
    {
        // A first visit puts the first screen's thumbnails in the disk cache.
        AlbumScreen screen(w, largeAccount, largeAlbum);
        if (!screen.open(10000).empty() ||
            !waitUntil([&] { return allShown(screen.visibleCellsShowingPictures()); })) {
            state.SkipWithError("the first visit did not show its thumbnails");
            return;
        }
    }
    for (auto _ : state) {
        ZorvaneSharePreviewImages::shared().handleMemoryWarning();
        AlbumScreen screen(w, largeAccount, largeAlbum);
        // The screen loads as soon as it is made, so the count starts with the window.
        if (const std::string error = screen.show(); !error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        FirstScreenFrames counter(screen.window(), [&] { return screen.visibleCellsShowingPictures(); });
        QObject::connect(&screen.album(), &AlbumGridModel::itemsChanged, screen.window(), [&] {
            if (!screen.album().visibleItems().empty()) counter.itemsApplied();
        });
        if (!waitUntil([&] { return counter.drawn(); })) {
            state.SkipWithError("the first screen never showed every picture");
            return;
        }
        firstScreens.add(counter);
    }
    firstScreens.count(state);
}

struct HoldFigures {
    MainThreadStallProbe::Report stalls;
    SelectionWrites writes;
    std::size_t selected = 0;
    double scrolled = 0;
    bool ran = false;
} holdFigures;

void holdRange(benchmark::State& state) {
    for (auto _ : state) {
        clearPreviewCaches();
        AlbumScreen screen(albumWorld(), largeAccount, largeAlbum);
        if (const std::string error = screen.open(10000); !error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        PersonalAlbumModel& album = screen.album();
        QQuickWindow* window = screen.window();
        QQuickItem* grid = screen.grid();
        album.setSelecting(true);
        if (!waitUntil([&] { return album.selectionInteractionEnabled() && screen.cell(3); }, 30)) {
            state.SkipWithError("drag-to-select never took part");
            return;
        }

        HoldFigures run;
        WritesPerFrame writes(window, &album, &AlbumGridModel::selectedChanged);
        const QPointF held = dragOntoBottomEdge(window, screen.cell(0), screen.cell(3));
        if (!album.selectionDragActive()) {
            state.SkipWithError("no range began");
            return;
        }
        const double startY = grid->property("contentY").toDouble();
        QElapsedTimer holding;
        holding.start();
        MainThreadStallProbe probe;
        run.stalls = probe.measureWhile([&] { return holding.elapsed() >= holdMilliseconds; });
        run.scrolled = grid->property("contentY").toDouble() - startY;
        run.selected = releaseRange(window, held, album);
        run.writes = writes.counts();
        run.ran = true;
        holdFigures = run;
    }
    state.counters["stall_p99_ms"] = holdFigures.stalls.p99Ms;
    state.counters["stall_worst_ms"] = holdFigures.stalls.worstMs;
    state.counters["most_writes_per_frame"] = holdFigures.writes.most;
    state.counters["selected"] = double(holdFigures.selected);
}

void printSummary() {
    std::printf("\nplatform: %s\n", qPrintable(QGuiApplication::platformName()));
    const auto photos = figures.find("photos");
    const auto large = figures.find("10000");
    const auto small = figures.find("1000");
    if (large != figures.end()) {
        const auto& album = large->second;
        std::printf("album fling, 10,000 items: gaps p50 %.2f ms, p99 %.2f ms (goal <= 16), worst %.2f ms (goal <= 50)\n",
                    album.stalls.p50Ms, album.stalls.p99Ms, album.stalls.worstMs);
        std::printf("thumbnail bytes at most %.1f MiB of the %.1f MiB budget\n",
                    double(album.peakThumbnailBytes) / 1048576.0,
                    double(ZorvaneSharePreviewImages::thumbnailBudget.bytes) / 1048576.0);
        if (photos != figures.end() && photos->second.stalls.p99Ms > 0) {
            const auto& page = photos->second.stalls;
            std::printf("album / Photos page: p99 %.2f / %.2f ms = %.2f (goal <= 1.25); worst %.2f / %.2f ms\n",
                        album.stalls.p99Ms, page.p99Ms, album.stalls.p99Ms / page.p99Ms, album.stalls.worstMs,
                        page.worstMs);
            if (page.cpuMs > 0) {
                std::printf("album / Photos page: main-thread CPU over the fling %.0f / %.0f ms = %.2f\n",
                            album.stalls.cpuMs, page.cpuMs, album.stalls.cpuMs / page.cpuMs);
            }
        }
        if (small != figures.end()) {
            std::printf("peak threads: 1,000 items %d, 10,000 items %d (goal: within 2)\n", small->second.peakThreads,
                        album.peakThreads);
        }
    }
    firstScreens.print();
    if (holdFigures.ran) {
        const auto& h = holdFigures;
        std::printf("range held at the bottom edge for %d ms: gaps p50 %.2f / p99 %.2f ms (goal <= 16) / worst %.2f ms "
                    "(goal <= 50); scrolled %.0f, %zu selected\n",
                    holdMilliseconds, h.stalls.p50Ms, h.stalls.p99Ms, h.stalls.worstMs, h.scrolled, h.selected);
        std::printf("selection writes: %zu over %zu frames, at most %d in one frame (goal <= 1)\n", h.writes.writes,
                    h.writes.frames, h.writes.most);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The Photos page first: the album's gaps are read against it.
    return runDrawingBenchmarks(
        argc, argv,
        {{"fling_photos_page_10000", flingPhotosPage, 1},
         {"fling_album_1000", [](benchmark::State& s) { flingAlbum(s, smallAccount, smallAlbum, 1000, "1000"); }, 1},
         {"fling_album_10000", [](benchmark::State& s) { flingAlbum(s, largeAccount, largeAlbum, 10000, "10000"); }, 1},
         {"first_screen_from_disk", firstScreenFromDisk, 5},
         {"hold_range_10000", holdRange, 1}},
        printSummary);
}
