// A saved session restored by a window's sharing model, against the in-process test server with
// an account of 200 spaces of 50 items each: (a) the live model, from restoreSavedSession() until
// the last space's count and cover are published, with the main-thread stall probe ticking;
// (b) the same client calls from a bare client in a plain loop on one thread. The runs of (a) and
// (b) take turns, several of each, and the fastest of each counts: on a shared machine it is the
// one least disturbed by others. It prints the time of (b) over the time of (a) (goal: at least 0.9,
// the model adds little) with the machine's load average, the probe's p99 and worst tick gap
// (goals: 16 ms and 50 ms) and the main-thread posts per space.
#include "platform/concurrency/Clock.hpp"
#include "platform/concurrency/MainExecutor.hpp"
#include "share-client/ZorvaneShareClient.hpp"
#include "share-model/ui/ShareViewModel.hpp"
#include "support/BestOfRuns.hpp"
#include "support/MainThreadStallProbe.hpp"
#include "support/ShareModelBenchServices.hpp"
#include "support/TemporaryDirectory.hpp"
#include "support/ZorvaneAccountLibraries.hpp"
#include "support/ZorvanePasskeyRoutes.hpp"
#include "support/ZorvaneTestServer.hpp"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>

using namespace kestrune;
using namespace kestrune::testing;
using kestrune::bench::MainThreadStallProbe;

namespace {

constexpr int spaceCount = 200;
constexpr int itemsPerSpace = 50;

struct World {
    World() {
        server.addAccount("acct-1", "Ada");
        for (int s = 0; s < spaceCount; ++s) {
            const std::string space = "space-" + std::to_string(s);
            libraries.addSpace("acct-1", space, "Album " + std::to_string(s), "owner");
            for (int i = 0; i < itemsPerSpace; ++i) {
                libraries.library("acct-1").addItem(space, {{"id", space + "-item-" + std::to_string(i)},
                                                            {"kind", "file"},
                                                            {"name", "photo-" + std::to_string(i) + ".jpg"},
                                                            {"capture_time", 1'700'000'000'000 + i}});
            }
        }
        libraries.library("acct-1").addFavorite("space-0-item-0");
    }
    void saveSession() { share.vault.save(server.sessionCookie(server.signIn("acct-1"))); }

    RedirectedRoots roots;
    ZorvaneTestServer server;
    ZorvaneAccountLibraries libraries{server};
    ZorvanePasskeyRoutes passkeys{server};
    bench::ShareModelBenchServices share{server, roots.root() / "defaults.json"};
};

World& world() {
    static World instance;
    return instance;
}

void restoreLive(benchmark::State& state) {
    MainThreadStallProbe::Report worst;
    double posts = 0;
    for (auto _ : state) {
        world().saveSession();
        ShareViewModel model(world().share.services);
        const auto begin = std::chrono::steady_clock::now();
        model.restoreSavedSession();
        MainThreadStallProbe probe;
        const auto report = probe.measureWhile([&] {
            return !model.isBusy() && model.isConnected() && model.spaceItemCounts().size() == spaceCount &&
                   model.spaceCoverItems().size() == spaceCount;
        });
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
        if (report.worstMs > worst.worstMs) worst = report;
        posts += static_cast<double>(model.postCount());
    }
    state.counters["stall_p99_ms"] = worst.p99Ms;
    state.counters["stall_worst_ms"] = worst.worstMs;
    state.counters["posts_per_space"] = posts / static_cast<double>(state.iterations()) / spaceCount;
}

void restoreBare(benchmark::State& state) {
    for (auto _ : state) {
        world().saveSession();
        QueueMainExecutor executor;
        ZorvaneShareClient client({world().server.settings(), world().server.sessionConfiguration(),
                                   world().share.vault, world().share.sharedCookies, world().share.webView, executor,
                                   SystemClock::shared()});
        const auto begin = std::chrono::steady_clock::now();
        client.hasSavedSession();
        const auto spaces = client.connect(ZorvaneShareSessionSource::saved());
        client.currentAccountID();
        client.currentUsername();
        client.passkeys();
        client.favoriteItemIDs();
        for (const auto& space : spaces) {
            benchmark::DoNotOptimize(client.items(space.id, std::nullopt));
            benchmark::DoNotOptimize(client.spaceCover(space.id));
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
        executor.drain();
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::RegisterBenchmark("restore_200x50_model", restoreLive)
        ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(6);
    benchmark::RegisterBenchmark("restore_200x50_bare_client", restoreBare)
        ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(6);
    const auto best = kestrune::bench::runInterleaved(argc, argv);
    const auto model = best.find("restore_200x50_model");
    const auto bare = best.find("restore_200x50_bare_client");
    if (model != best.end() && bare != best.end() && model->second > 0) {
        std::printf("\nfastest runs: model %.0f ms, bare client %.0f ms; bare / model %.2f (goal >= 0.9); %s\n",
                    model->second * 1000, bare->second * 1000, bare->second / model->second,
                    kestrune::bench::loadAverageText().c_str());
    }
    return 0;
}
