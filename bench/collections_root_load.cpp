// The Collections page's model loading a large library from the in-process test server, signed
// in as a window is: 200 personal albums with items, 100 spaces, 120 recent items, 500 people,
// 50 links and 1,000 map clusters.
// - load_page_200 / load_page_20: from appear() to the four fields stored, and on through the
//   covers (one request per album) and the map, with the main-thread gaps over all of it (goals:
//   p99 <= 16 ms, worst <= 50 ms) and the peak of the process's threads (goal: 20 and 200 albums
//   within 2 of each other);
// - bare_client_five: the bare client's five calls made at once on workers, for the time ratio
//   bare / page, each side's fastest run, printed at the end (goal >= 0.9).
// The list's view is left out: what is timed is the load the list waits for.
#include "collections/ui/IOSCollectionsRootModel.hpp"
#include "media-cache/ui/ZorvaneSharePreviewViewLoads.hpp"
#include "photos/ui/IOSImmersiveIdlePresenter.hpp"
#include "share-client/ZorvaneShareClient.hpp"
#include "support/BareThumbnailGrid.hpp"
#include "support/CollectionsBenchWorld.hpp"
#include "support/MainThreadStallProbe.hpp"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <map>
#include <string>

using namespace kestrune;
using namespace kestrune::testing;
using namespace kestrune::bench;

namespace {

using Clock = std::chrono::steady_clock;

const std::string large = "acct-albums-200";
const std::string small = "acct-albums-20";

struct LoadWorld : CollectionsBenchWorld {
    LoadWorld() {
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
                library.addItem("vault", {{"id", "i" + std::to_string(i)}, {"kind", "file"},
                                          {"name", "i" + std::to_string(i) + ".jpg"}, {"created_at", 1700000000 + i}});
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

struct LoadFigures {
    double listMs = 0;
    // The fastest run's, compared with the bare client's fastest.
    double bestListMs = 0;
    double allMs = 0;
    MainThreadStallProbe::Report stalls;
    int peakThreads = 0;
};
std::map<std::string, LoadFigures> figures;
double bareMs = 0;

void loadPage(benchmark::State& state, const std::string& account, std::size_t albums, const std::string& name) {
    LoadWorld& w = loadWorld();
    LoadFigures worst;
    for (auto _ : state) {
        IOSShareViewModel model(w.share.services);
        w.signIn(model, account);
        const auto restoration = w.restoration("restoration-" + name, account);
        IOSImmersiveIdlePresenter presenter;
        IOSCollectionsRootModel page(model, *restoration, presenter);

        LoadFigures run;
        Clock::time_point stored;
        QObject::connect(&page, &IOSCollectionsRootModel::libraryChanged, &page, [&] { stored = Clock::now(); });
        const Clock::time_point start = Clock::now();
        page.appear();
        MainThreadStallProbe probe;
        run.stalls = probe.measureWhile([&] {
            run.peakThreads = std::max(run.peakThreads, bench::processThreadCount());
            return page.state().bootstrap && !page.loading() && page.state().personalAlbumCovers.size() == albums &&
                   !model.hasRunningWork() && !model.isBusy();
        });
        const Clock::time_point end = Clock::now();
        if (!page.state().bootstrap || page.state().people.people.size() != 500) {
            state.SkipWithError("the library did not load");
            return;
        }
        run.listMs = std::chrono::duration<double, std::milli>(stored - start).count();
        run.allMs = std::chrono::duration<double, std::milli>(end - start).count();
        const double best = worst.bestListMs == 0 ? run.listMs : std::min(worst.bestListMs, run.listMs);
        if (run.allMs >= worst.allMs) worst = run;
        worst.bestListMs = best;
    }
    state.counters["list_ms"] = worst.listMs;
    state.counters["list_best_ms"] = worst.bestListMs;
    state.counters["with_covers_ms"] = worst.allMs;
    state.counters["stall_p99_ms"] = worst.stalls.p99Ms;
    state.counters["stall_worst_ms"] = worst.stalls.worstMs;
    state.counters["threads_peak"] = worst.peakThreads;
    figures[name] = worst;
}

void bareClient(benchmark::State& state) {
    LoadWorld& w = loadWorld();
    IOSShareViewModel model(w.share.services);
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
    std::printf("\nCollections load, 200 albums: fields stored after %.1f ms, covers and map done after %.1f ms\n",
                page->second.listMs, page->second.allMs);
    if (bareMs > 0 && page->second.bestListMs > 0) {
        std::printf("bare client's five calls / page's load, fastest runs: %.1f / %.1f ms = %.2f (goal >= 0.9)\n",
                    bareMs, page->second.bestListMs, bareMs / page->second.bestListMs);
    }
    std::printf("main-thread gaps through the load and the covers: p99 %.2f ms (goal <= 16), worst %.2f ms (goal <= 50)\n",
                page->second.stalls.p99Ms, page->second.stalls.worstMs);
    if (few != figures.end()) {
        std::printf("peak threads: 20 albums %d, 200 albums %d (goal: within 2)\n", few->second.peakThreads,
                    page->second.peakThreads);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ZorvaneSharePreviewViewLoads previewLoads;
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("bare_client_five", bareClient)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
    benchmark::RegisterBenchmark("load_page_20", [](benchmark::State& s) { loadPage(s, small, 20, "20"); })
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
    benchmark::RegisterBenchmark("load_page_200", [](benchmark::State& s) { loadPage(s, large, 200, "200"); })
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    return 0;
}
