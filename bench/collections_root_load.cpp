// The Collections page, its real view in an 800 × 600 window, loading a large library from the
// in-process test server, signed in as a window is: 200 personal albums with items, 100 spaces,
// 120 recent items, 500 people, 50 links and 1,000 map clusters; the albums' items have
// thumbnails, so the tiles draw their covers.
// - load_page_200 / load_page_20: from the page coming on screen (its first load starts) to the
//   four fields stored and to the first frame drawn after, and on through the covers (one request
//   per album) and the map, then the album strip scrolled from its first tile to its last in
//   about five seconds; the main-thread gaps through the load and the covers, and through the
//   scroll (goals for each: p99 <= 16 ms, worst <= 50 ms), and the peak of the process's threads
//   (goal: 20 and 200 albums within 2 of each other);
// - bare_client_five: the bare client's five calls made at once on workers, for the time ratio
//   bare / page's list shown, each side's fastest run, printed at the end (goal >= 0.9).
// Run under xvfb-run to draw through a real window system; offscreen otherwise.
#include "collections/ui/CollectionsRootModel.hpp"
#include "photos/ui/ImmersiveIdlePresenter.hpp"
#include "share-client/ZorvaneShareClient.hpp"
#include "support/BareThumbnailGrid.hpp"
#include "support/CollectionsBenchWorld.hpp"
#include "support/MainThreadStallProbe.hpp"

#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <map>
#include <string>

Q_IMPORT_QML_PLUGIN(Kestrune_UiPlugin)

using namespace kestrune;
using namespace kestrune::testing;
using namespace kestrune::bench;

namespace {

using Clock = std::chrono::steady_clock;

const std::string large = "acct-albums-200";
const std::string small = "acct-albums-20";

struct LoadWorld : CollectionsBenchWorld {
    LoadWorld() {
        std::vector<std::shared_ptr<const std::string>> pictures;
        for (int i = 0; i < 16; ++i) pictures.push_back(jpeg(QColor::fromHsv((i * 47) % 360, 200, 220)));
        const auto addLibrary = [&](const std::string& account, int albums) {
            server.addAccount(account, account);
            ZorvaneLibraryServerState& library = libraries.library(account);
            libraries.addSpace(account, "vault", "Vault", "owner");
            library.setPersonalVault("vault", "album-0");
            for (int i = 0; i < 100; ++i) {
                libraries.addSpace(account, "space-" + std::to_string(i), "Space " + std::to_string(i),
                                   i % 3 ? "editor" : "owner", i % 4 ? "gallery" : "files");
            }
            for (int i = 0; i < 600; ++i) {
                const std::string id = "i" + std::to_string(i);
                library.addItem("vault", {{"id", id}, {"kind", "file"}, {"name", id + ".jpg"}, {"mime", "image/jpeg"},
                                          {"preview_revision", 1}, {"created_at", 1700000000 + i}});
                previews.setPreview(id, pictures[std::size_t(i) % pictures.size()],
                                    pictures[std::size_t(i) % pictures.size()]);
            }
            for (int a = 0; a < albums; ++a) {
                const std::string id = "album-" + std::to_string(a);
                library.addPersonalAlbum(id, "Album " + std::to_string(a));
                for (int k = 0; k < 3; ++k) library.addItemToPersonalAlbum(id, "i" + std::to_string((a * 3 + k) % 600));
            }
            for (int p = 0; p < 500; ++p) {
                library.addPerson({{"id", "person-" + std::to_string(p)}, {"pinned", p % 50 == 0 ? 1 : 0},
                                   {"face_count", 3}, {"name", "Person " + std::to_string(p)}});
            }
            for (int l = 0; l < 50; ++l) library.addDownloadLink("Link " + std::to_string(l), {"i" + std::to_string(l)});
            for (int c = 0; c < 1000; ++c) {
                library.addCluster("c-" + std::to_string(c), -60 + (c % 120), -170 + (c % 340), 1 + c % 9,
                                   "i" + std::to_string(c % 600));
            }
            library.setPreferences({{"photos_sort", "capture"}, {"photos_filter", "all"}, {"people_enabled", true},
                                    {"people_mode", "cloud"}});
        };
        addLibrary(large, 200);
        addLibrary(small, 20);
    }
};

LoadWorld& loadWorld() {
    static LoadWorld shared;
    return shared;
}

const QByteArray kScaffold = R"(
import QtQuick
import Kestrune.Ui

Window {
    id: window
    required property CollectionsRootModel viewModel
    width: 800
    height: 600
    visible: true
    // Hidden until the benchmark starts the clock: showing it starts the first load.
    CollectionsRootView {
        objectName: "bench.page"
        anchors.fill: parent
        visible: false
        viewModel: window.viewModel
    }
}
)";

struct LoadFigures {
    double listMs = 0;
    double shownMs = 0;
    // The fastest runs', compared with the bare client's fastest.
    double bestListMs = 0;
    double bestShownMs = 0;
    double allMs = 0;
    double stripMs = 0;
    double stripWidth = 0;
    // The main thread's gaps through the load and the covers, then through the strip's scroll.
    MainThreadStallProbe::Report loadStalls;
    MainThreadStallProbe::Report stripStalls;
    int peakThreads = 0;
};
std::map<std::string, LoadFigures> figures;
double bareMs = 0;

double since(Clock::time_point start, Clock::time_point end) {
    return std::chrono::duration<double, std::milli>(end - start).count();
}

void loadPage(benchmark::State& state, const std::string& account, std::size_t albums, const std::string& name) {
    LoadWorld& w = loadWorld();
    LoadFigures worst;
    for (auto _ : state) {
        clearPreviewCaches();
        ShareViewModel model(w.share.services);
        w.signIn(model, account);
        const auto restoration = w.restoration("restoration-" + name, account);
        ImmersiveIdlePresenter presenter;
        CollectionsRootModel page(model, *restoration, presenter);
        auto shown = std::make_unique<CollectionsBenchWindow>(kScaffold, QStringLiteral("Collections"), &page);
        QQuickItem* view = shown->find(QStringLiteral("bench.page"));
        if (!view) {
            state.SkipWithError(shown->window() ? "the page has no view" : shown->error().c_str());
            return;
        }
        bool drawn = false;
        QObject::connect(shown->window(), &QQuickWindow::frameSwapped, &page, [&] { drawn = true; });
        waitUntil([&] { return drawn; });

        LoadFigures run;
        Clock::time_point stored;
        Clock::time_point listShown;
        // The fields are stored in one step: the first change is the list's.
        QObject::connect(&page, &CollectionsRootModel::libraryChanged, &page, [&] {
            if (stored == Clock::time_point()) stored = Clock::now();
        });
        QObject::connect(shown->window(), &QQuickWindow::frameSwapped, &page, [&] {
            if (stored != Clock::time_point() && listShown == Clock::time_point()) listShown = Clock::now();
        });
        const auto sample = [&] { run.peakThreads = std::max(run.peakThreads, bench::processThreadCount()); };
        MainThreadStallProbe loadProbe;
        loadProbe.start();
        const Clock::time_point start = Clock::now();
        view->setVisible(true);
        waitUntil([&] {
            sample();
            return page.state().bootstrap && !page.loading() && page.state().personalAlbumCovers.size() == albums &&
                   listShown != Clock::time_point() && !model.hasRunningWork() && !model.isBusy();
        });
        const Clock::time_point loaded = Clock::now();
        run.loadStalls = loadProbe.stop();
        if (!page.state().bootstrap || page.state().people.people.size() != 500) {
            state.SkipWithError("the library did not load");
            return;
        }
        QQuickItem* strip = shown->find(QStringLiteral("collections.albums"));
        if (!strip || !strip->isVisible()) {
            state.SkipWithError("the album strip is not shown");
            return;
        }
        // The album strip end to end, its covers loading as they come into view.
        run.stripWidth = strip->property("contentWidth").toDouble();
        MainThreadStallProbe stripProbe;
        stripProbe.start();
        scrollToEnd(strip, Qt::Horizontal, sample);
        run.stripMs = since(loaded, Clock::now());
        run.stripStalls = stripProbe.stop();
        shown.reset();
        waitForPreviewWorkToEnd();

        run.listMs = since(start, stored);
        run.shownMs = since(start, listShown);
        run.allMs = since(start, loaded);
        const double bestList = worst.bestListMs == 0 ? run.listMs : std::min(worst.bestListMs, run.listMs);
        const double bestShown = worst.bestShownMs == 0 ? run.shownMs : std::min(worst.bestShownMs, run.shownMs);
        if (run.allMs >= worst.allMs) worst = run;
        worst.bestListMs = bestList;
        worst.bestShownMs = bestShown;
    }
    state.counters["list_ms"] = worst.listMs;
    state.counters["shown_ms"] = worst.shownMs;
    state.counters["shown_best_ms"] = worst.bestShownMs;
    state.counters["with_covers_ms"] = worst.allMs;
    state.counters["strip_ms"] = worst.stripMs;
    state.counters["load_stall_p99_ms"] = worst.loadStalls.p99Ms;
    state.counters["load_stall_worst_ms"] = worst.loadStalls.worstMs;
    state.counters["strip_stall_p99_ms"] = worst.stripStalls.p99Ms;
    state.counters["strip_stall_worst_ms"] = worst.stripStalls.worstMs;
    state.counters["threads_peak"] = worst.peakThreads;
    figures[name] = worst;
}

void bareClient(benchmark::State& state) {
    LoadWorld& w = loadWorld();
    ShareViewModel model(w.share.services);
    w.signIn(model, large);
    ZorvaneShareClient& client = model.client();
    double best = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        auto spaces = std::async(std::launch::async, [&] { return client.spaces().size(); });
        auto bootstrap = std::async(std::launch::async, [&] { return client.libraryBootstrap().personalAlbums.size(); });
        auto links = std::async(std::launch::async, [&] { return client.downloadLinks().size(); });
        auto recent = std::async(std::launch::async, [&] { return client.recentUploads(120).size(); });
        auto people = std::async(std::launch::async, [&] { return client.people().people.size(); });
        const std::size_t total = spaces.get() + bootstrap.get() + links.get() + recent.get() + people.get();
        benchmark::DoNotOptimize(total);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (best == 0 || ms < best) best = ms;
    }
    state.counters["five_calls_ms"] = best;
    bareMs = best;
}

void printSummary() {
    const auto page = figures.find("200");
    const auto few = figures.find("20");
    if (page == figures.end()) return;
    const LoadFigures& load = page->second;
    std::printf("\nplatform: %s\n", qPrintable(QGuiApplication::platformName()));
    std::printf("Collections load, 200 albums: fields stored after %.1f ms, the list drawn after %.1f ms, covers and "
                "map done after %.1f ms; the strip (%.0f wide) scrolled end to end in %.0f ms\n",
                load.listMs, load.shownMs, load.allMs, load.stripWidth, load.stripMs);
    if (bareMs > 0 && load.bestShownMs > 0) {
        std::printf("bare client's five calls / page's list shown, fastest runs: %.1f / %.1f ms = %.2f (goal >= 0.9); "
                    "/ fields stored: %.1f ms = %.2f\n",
                    bareMs, load.bestShownMs, bareMs / load.bestShownMs, load.bestListMs, bareMs / load.bestListMs);
    }
    std::printf("main-thread gaps (goals: p99 <= 16 ms, worst <= 50 ms) through the load and the covers: p50 %.2f, "
                "p99 %.2f, worst %.2f ms; through the strip's scroll: p50 %.2f, p99 %.2f, worst %.2f ms\n",
                load.loadStalls.p50Ms, load.loadStalls.p99Ms, load.loadStalls.worstMs, load.stripStalls.p50Ms,
                load.stripStalls.p99Ms, load.stripStalls.worstMs);
    if (few != figures.end()) {
        std::printf("peak threads: 20 albums %d, 200 albums %d (goal: within 2)\n", few->second.peakThreads,
                    load.peakThreads);
    }
}

}  // namespace

int main(int argc, char** argv) {
    return runDrawingBenchmarks(
        argc, argv,
        {{"bare_client_five", bareClient, 5},
         {"load_page_20", [](benchmark::State& s) { loadPage(s, small, 20, "20"); }, 5},
         {"load_page_200", [](benchmark::State& s) { loadPage(s, large, 200, "200"); }, 5}},
        printSummary);
}
