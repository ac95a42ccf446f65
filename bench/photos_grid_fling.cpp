// The real Photos page, a window's sharing model signed in to the in-process test server, flung
// from the newest item to the oldest while its thumbnails load, 8 columns in an 800 × 600 window
// at the pace of the bare grids, which run first in the same process: share_preview_grid's bare
// GridView, and the same cells in a bare ListView of rows that reuses them, as the page is built:
// - fling_page_1000 / fling_page_10000: main-thread gaps p50, p99 and worst (goals: p99 ≤ 16 ms,
//   worst ≤ 50 ms), the main thread's CPU time over the fling, the peak of the process's threads
//   (goal: the same within 2 for both lists), the peak of the decoded thumbnails' bytes (goal:
//   within the thumbnail budget);
// - the page's gaps over the bare GridView's (goal ≤ 0.9) and over the bare rows' (goal ≤ 1.3),
//   printed at the end with the page's main-thread CPU time over each, which a loaded machine
//   moves far less than the gaps, and the machine's load average;
// - first_screen_from_disk: the first screen's thumbnails in the disk cache and none in memory,
//   the frames from the page applying its items to the first frame in which every visible cell
//   shows its picture (goal ≤ 2), and the milliseconds. Run it with OpenGL on a virtual X server
//   through tests/support/ui/run-qt-program.sh --xvfb; without it, offscreen.
#include "media-cache/ui/ZorvaneSharePreviewImages.hpp"
#include "media-cache/ui/ZorvaneSharePreviewViewLoads.hpp"
#include "support/PhotosBenchPage.hpp"

#include <QGuiApplication>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>

Q_IMPORT_QML_PLUGIN(Kestrune_UiPlugin)

using namespace kestrune;
using namespace kestrune::testing;
using namespace kestrune::bench;

namespace {

std::map<std::string, FlingFigures> figures;

void report(benchmark::State& state, const std::string& name, const FlingFigures& run) {
    run.count(state);
    figures[name] = run;
}

// share_preview_grid's scroll of 10,000 thumbnails, signed in to the large library, in the bare
// grid of `layout`.
void flingBareGrid(benchmark::State& state, BareThumbnailGrid::Layout layout, const std::string& name) {
    World& w = world();
    FlingFigures worst;
    for (auto _ : state) {
        clearPreviewCaches();
        ShareViewModel model(w.share.services);
        w.share.vault.save(w.server.sessionCookie(w.server.signIn(largeAccount)));
        model.restoreSavedSession();
        waitUntil([&] { return model.isConnected() && !model.isBusy(); });
        const std::vector<ZorvaneShareItem> items = [&] {
            SceneRestorationModel restoration(w.roots.root() / "restoration-bare");
            restoration.restoration().bind("bench");
            restoration.restoration().activate(largeAccount);
            ImmersiveIdlePresenter presenter;
            UserDefaults defaults(w.roots.root() / "page-defaults.json");
            PhotosRootModel page(model, restoration, presenter, defaults);
            page.appear();
            waitUntil([&] { return !page.loading() && !model.hasRunningWork(); });
            return page.items();
        }();
        try {
            const auto run = BareThumbnailGrid::scroll(model, items, layout);
            if (run.stalls.worstMs >= worst.stalls.worstMs) {
                worst = {run.stalls, run.threadsBefore, run.peakThreads, run.peakThumbnailBytes};
            }
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            return;
        }
    }
    report(state, name, worst);
}

void flingPage(benchmark::State& state, const std::string& account, std::size_t count, const std::string& name) {
    World& w = world();
    FlingFigures worst;
    for (auto _ : state) {
        clearPreviewCaches();
        PhotosPage page(w, account);
        // As a window builds it: the page in its sized window first, then its items.
        if (const std::string error = page.open(count); !error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        FlingFigures run;
        run.threadsBefore = bench::processThreadCount();
        run.stalls = page.flingToTop([&] { run.sample(); });
        if (run.stalls.worstMs >= worst.stalls.worstMs) worst = run;
    }
    report(state, name, worst);
}

FirstScreenRuns firstScreens;

void firstScreenFromDisk(benchmark::State& state) {
    World& w = world();
    clearPreviewCaches();
    {
        // A first visit puts the first screen's thumbnails (and the prefetcher's) in the disk cache.
        PhotosPage page(w, largeAccount);
        if (!page.show().empty() || !page.load() ||
            !waitUntil([&] { return allShown(page.visibleCellsShowingPictures()); })) {
            state.SkipWithError("the first visit did not show its thumbnails");
            return;
        }
    }
    for (auto _ : state) {
        ZorvaneSharePreviewImages::shared().handleMemoryWarning();
        PhotosPage page(w, largeAccount);
        if (const std::string error = page.show(); !error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        if (!page.waitForFirstFrame()) {
            state.SkipWithError("the window drew no frame");
            return;
        }
        FirstScreenFrames counter(page.window(), [&] { return page.visibleCellsShowingPictures(); });
        QObject::connect(&page.page(), &PhotosRootModel::itemsChanged, page.window(), [&] {
            if (!page.page().items().empty()) counter.itemsApplied();
        });
        page.page().appear();
        if (!waitUntil([&] { return counter.drawn(); })) {
            state.SkipWithError("the first screen never showed every picture");
            return;
        }
        firstScreens.add(counter);
    }
    firstScreens.count(state);
}

// The page's fling over a bare grid's, with the goal for the p99's ratio.
void printAgainst(const FlingFigures& page, const FlingFigures& grid, const char* what, double goal) {
    if (grid.stalls.p99Ms <= 0) return;
    std::printf("page / %s: p99 %.2f / %.2f ms = %.2f (goal <= %.2f); worst %.2f / %.2f ms = %.2f\n", what,
                page.stalls.p99Ms, grid.stalls.p99Ms, page.stalls.p99Ms / grid.stalls.p99Ms, goal, page.stalls.worstMs,
                grid.stalls.worstMs, page.stalls.worstMs / grid.stalls.worstMs);
    if (grid.stalls.cpuMs > 0) {
        std::printf("page / %s: main-thread CPU over the fling %.0f / %.0f ms = %.2f\n", what, page.stalls.cpuMs,
                    grid.stalls.cpuMs, page.stalls.cpuMs / grid.stalls.cpuMs);
    }
}

void printSummary() {
    const auto bare = figures.find("bare");
    const auto bareRows = figures.find("bare-rows");
    const auto large = figures.find("10000");
    const auto small = figures.find("1000");
    std::printf("\nplatform: %s; %s\n", qPrintable(QGuiApplication::platformName()), loadAverageText().c_str());
    if (large != figures.end()) {
        const auto& page = large->second;
        std::printf("page fling, 10,000 items: gaps p50 %.2f ms, p99 %.2f ms (goal <= 16), worst %.2f ms (goal <= 50)\n",
                    page.stalls.p50Ms, page.stalls.p99Ms, page.stalls.worstMs);
        std::printf("thumbnail bytes at most %.1f MiB of the %.1f MiB budget\n",
                    double(page.peakThumbnailBytes) / 1048576.0,
                    double(ZorvaneSharePreviewImages::thumbnailBudget.bytes) / 1048576.0);
        for (const auto& [reference, what, goal] :
             {std::tuple{bare, "bare GridView", 0.9}, std::tuple{bareRows, "bare rows grid", 1.3}}) {
            if (reference != figures.end()) {
                std::printf("%s: gaps p99 %.2f ms, worst %.2f ms\n", what, reference->second.stalls.p99Ms,
                            reference->second.stalls.worstMs);
                printAgainst(page, reference->second, what, goal);
            }
        }
        if (small != figures.end()) {
            std::printf("peak threads: 1,000 items %d, 10,000 items %d (goal: within 2)\n", small->second.peakThreads,
                        page.peakThreads);
        }
    }
    firstScreens.print();
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ZorvaneSharePreviewViewLoads previewLoads;
    benchmark::Initialize(&argc, argv);
    // The bare grids first: the page's gaps are read against them.
    benchmark::RegisterBenchmark("fling_bare_grid_10000",
                                 [](benchmark::State& s) { flingBareGrid(s, BareThumbnailGrid::Layout::gridView, "bare"); })
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    benchmark::RegisterBenchmark(
        "fling_bare_rows_10000",
        [](benchmark::State& s) { flingBareGrid(s, BareThumbnailGrid::Layout::reusedRows, "bare-rows"); })
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    benchmark::RegisterBenchmark("fling_page_1000",
                                 [](benchmark::State& s) { flingPage(s, smallAccount, 1000, "1000"); })
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    benchmark::RegisterBenchmark("fling_page_10000",
                                 [](benchmark::State& s) { flingPage(s, largeAccount, 10000, "10000"); })
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    benchmark::RegisterBenchmark("first_screen_from_disk", firstScreenFromDisk)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    return 0;
}
