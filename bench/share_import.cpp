// A large video of the folder photo library imported by a window's sharing model, against the
// in-process test server over loopback TLS: (a) the live model, from importFromPhotos() until the
// operation has ended, with the main-thread stall probe ticking; (b) the same asset through the
// bare exporter and then the bare upload on one worker, over the same server. It prints the time
// of (b) over the time of (a) (goal: at least 0.9, the model adds little), the probe's p99 and
// worst tick gap (goals: 16 ms and 50 ms), the progress updates and all posts the model applied on
// the main thread, and the growth of the process's peak RSS over the model's run, server
// included (goal: under 64 MiB).
// Size: KESTRUNE_BENCH_IMPORT_MIB (default 1024); KESTRUNE_BENCH_ITERATIONS (default 1) runs of
// each, the model's first. Everything lives in a temporary folder that is removed at the end.
#include "livephoto/PhotoLibraryShareExporter.hpp"
#include "platform/concurrency/Clock.hpp"
#include "platform/concurrency/MainExecutor.hpp"
#include "platform/concurrency/Task.hpp"
#include "platform/files/SafeFile.hpp"
#include "platform/photos/FolderPhotoLibrary.hpp"
#include "share-client/ZorvaneShareClient.hpp"
#include "share-model/ui/ShareOperationStatus.hpp"
#include "share-model/ui/ShareViewModel.hpp"
#include "support/BestOfRuns.hpp"
#include "support/MainThreadStallProbe.hpp"
#include "support/PseudoRandomFile.hpp"
#include "support/ShareModelBenchServices.hpp"
#include "support/TemporaryDirectory.hpp"
#include "support/ZorvaneAccountLibraries.hpp"
#include "support/ZorvaneTestServer.hpp"
#include "support/ZorvaneUploadRoutes.hpp"

#include <QCoreApplication>
#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>

namespace fs = std::filesystem;
using namespace kestrune;
using namespace kestrune::bench;
using namespace kestrune::testing;

namespace {

// The bare path's progress goes nowhere; reports run where they are made.
class InlineExecutor final : public MainExecutor {
public:
    void post(std::function<void()> work) override { work(); }
    bool isMainThread() const override { return true; }
};

struct World {
    World() {
        server.addAccount("acct-1", "Ada");
        libraries.addSpace("acct-1", "vault", "Personal", "owner", "photos");
    }

    // One video asset of `bytes` pseudo-random bytes; the camera's copy is removed once the
    // library holds its own.
    void addVideo(std::uint64_t bytes) {
        const fs::path source = roots.root() / "camera.MOV";
        {
            FileDescriptor fd = createExclusive(source);
            sha256 = writePseudoRandomBytes(fd.get(), source, bytes);
        }
        AssetCreationRequest request;
        request.resources = {{AssetResourceType::video, source, "IMG_4000.MOV", "com.apple.quicktime-movie"}};
        assetID = photos.createAsset(request);
        fs::remove(source);
    }
    void saveSession() { share.vault.save(server.sessionCookie(server.signIn("acct-1"))); }
    // Frees the server's disk and the client's records for the next run.
    void forget(const std::optional<std::string>& itemID, ZorvaneShareClient& client) {
        if (const auto content = libraries.library("acct-1").itemContent(itemID.value_or(""))) {
            server.contentStore().remove(content->id);
        }
        client.uploadStore().removeAll();
        server.http().clearLog();
    }

    RedirectedRoots roots;
    ZorvaneTestServer server;
    ZorvaneAccountLibraries libraries{server};
    ZorvaneUploadRoutes uploads{server, libraries.library("acct-1")};
    FolderPhotoLibrary photos{roots.root() / "photos"};
    bench::ShareModelBenchServices share{server, roots.root() / "defaults.json"};
    std::string assetID;
    std::string sha256;
};

World& world() {
    static World instance;
    return instance;
}

double modelSeconds = 0;
double bareSeconds = 0;
double rssGrowthMiB = 0;
MainThreadStallProbe::Report stalls;
double progressUpdates = 0;
double modelPosts = 0;

void importLive(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        state.PauseTiming();
        w.saveSession();
        ShareViewModel model(w.share.services);
        model.setPhotoLibrary(w.photos);
        model.restoreSavedSession();
        while (model.isBusy() || !model.isConnected()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        int updates = 0;
        QObject::connect(model.operationStatus(), &ShareOperationStatus::progressChanged, [&] { ++updates; });
        const std::uint64_t postsBefore = model.postCount();
        const double rssBefore = peakRssMiB();
        bool completed = false;
        state.ResumeTiming();

        const auto begin = std::chrono::steady_clock::now();
        model.importFromPhotos({w.assetID}, {"s:vault", "Personal", "vault", std::nullopt},
                               [&](bool imported) { completed = imported; });
        MainThreadStallProbe probe;
        const auto report = probe.measureWhile([&] { return !model.isBusy(); });
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();

        state.PauseTiming();
        const auto items = w.uploads.createdItems();
        const auto content = items.empty() ? std::nullopt : w.libraries.library("acct-1").itemContent(items.back());
        if (!completed || model.uploadedCount() != 1 || !content || content->sha256 != w.sha256) {
            state.SkipWithError(("the import did not store the video: " + model.statusMessage()).c_str());
            break;
        }
        if (modelSeconds == 0 || seconds < modelSeconds) modelSeconds = seconds;
        rssGrowthMiB = std::max(rssGrowthMiB, peakRssMiB() - rssBefore);
        if (report.worstMs > stalls.worstMs) stalls = report;
        progressUpdates = updates;
        modelPosts = static_cast<double>(model.postCount() - postsBefore);
        w.forget(items.back(), model.client());
        state.ResumeTiming();
    }
    state.counters["stall_p99_ms"] = stalls.p99Ms;
    state.counters["stall_worst_ms"] = stalls.worstMs;
    state.counters["progress_updates"] = progressUpdates;
    state.counters["main_thread_posts"] = modelPosts;
    state.counters["rss_growth_MiB"] = rssGrowthMiB;
}

void importBare(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        state.PauseTiming();
        w.saveSession();
        InlineExecutor main;
        ZorvaneShareClient client({w.server.settings(), w.server.sessionConfiguration(), w.share.vault,
                                   w.share.sharedCookies, w.share.webView, main, SystemClock::shared()});
        client.connect(ZorvaneShareSessionSource::saved());
        const fs::path folder = w.roots.root() / "bare-export";
        fs::create_directories(folder);
        state.ResumeTiming();

        const auto begin = std::chrono::steady_clock::now();
        const ZorvaneUploadFinalizeOutcome outcome = Task<ZorvaneUploadFinalizeOutcome>([&] {
                                                         const auto prepared = PhotoLibraryShareExporter::prepareFile(
                                                             w.photos, w.assetID, folder, main, nullptr);
                                                         ZorvaneUploadReceipt receipt = client.upload(
                                                             prepared.url, "vault", std::nullopt,
                                                             ZorvaneUploadSource::photoAsset(w.assetID), nullptr);
                                                         receipt.acknowledge();
                                                         return receipt.outcome();
                                                     }).value();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();

        state.PauseTiming();
        fs::remove_all(folder);
        if (outcome.sha256 != w.sha256) {
            state.SkipWithError("the bare upload stored other bytes");
            break;
        }
        if (bareSeconds == 0 || seconds < bareSeconds) bareSeconds = seconds;
        w.forget(outcome.itemId, client);
        state.ResumeTiming();
    }
    state.counters["bare_over_model"] = modelSeconds > 0 ? bareSeconds / modelSeconds : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const std::uint64_t mib = envNumber("KESTRUNE_BENCH_IMPORT_MIB", 1024);
    const auto iterations = static_cast<benchmark::IterationCount>(envNumber("KESTRUNE_BENCH_ITERATIONS", 1));
    world().addVideo(mib << 20);
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("import_video_model", importLive)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(iterations);
    benchmark::RegisterBenchmark("import_video_bare_exporter_and_upload", importBare)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(iterations);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("import of %llu MiB: bare/model time %.3f (goal >= 0.9); main-thread stalls p99 %.1f ms, worst %.1f ms "
                "(goals 16 / 50); progress updates applied %.0f, main-thread posts %.0f; peak RSS growth %.1f MiB "
                "(goal < 64)\n",
                static_cast<unsigned long long>(mib), modelSeconds > 0 ? bareSeconds / modelSeconds : 0.0,
                stalls.p99Ms, stalls.worstMs, progressUpdates, modelPosts, rssGrowthMiB);
    return 0;
}
