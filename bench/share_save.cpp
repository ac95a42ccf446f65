// Saving one large server original (a video; 1 GiB unless KESTRUNE_BENCH_SAVE_BYTES says
// otherwise) into the folder photo library, against the in-process test server: (a) a live
// window's sharing model, from saveToPhotos() until the operation ends, with the main-thread
// stall probe ticking; (b) the same verified download and asset creation from a bare client on
// one thread. It prints the time of (b) over the time of (a) (goal: at least 0.9), the probe's
// p99 and worst tick gap (goals: 16 ms and 50 ms), the model's own main-thread posts and the
// progress values applied on the main thread during one save, and the
// peak resident set's growth over the whole program (goal: under 64 MiB).
#include "platform/concurrency/Clock.hpp"
#include "platform/concurrency/MainExecutor.hpp"
#include "platform/crypto/Sha256.hpp"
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
#include "support/ZorvaneDownloadRoutes.hpp"
#include "support/ZorvaneTestServer.hpp"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>

using namespace kestrune;
using namespace kestrune::testing;
using kestrune::bench::MainThreadStallProbe;

namespace {

// Everything the runs share, made once: one account, one space and one large item. The order of
// the members matters: the library and route helpers take the server, and the photo folder and the
// defaults file lie under roots, which is therefore built first and destroyed last.
struct World {
    World() {
        server.addAccount("acct-1", "Ada");
        libraries.addSpace("acct-1", "own", "Own", "owner");
        const std::uint64_t size = kestrune::bench::envNumber("KESTRUNE_BENCH_SAVE_BYTES", 1ull << 30);
        const auto incoming = server.contentStore().incomingPath();
        const int fd = ::open(incoming.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        const std::string sha256 = kestrune::bench::writePseudoRandomBytes(fd, incoming, size);
        ::close(fd);
        const nlohmann::json record = {{"id", "big"}, {"kind", "file"}, {"name", "big.mov"},
                                       {"mime", "video/quicktime"}, {"size", size}};
        libraries.library("acct-1").addItem("own", record);
        libraries.library("acct-1").setItemContent("big", server.contentStore().adopt(incoming, size, sha256));
        item = ZorvaneShareItem::fromJson(record, "item");
    }
    void saveSession() { share.vault.save(server.sessionCookie(server.signIn("acct-1"))); }
    // Each run starts from an empty library: a gigabyte per asset adds up.
    void emptyLibrary() {
        std::error_code ignored;
        std::filesystem::remove_all(roots.root() / "photos" / "assets", ignored);
        // The previous library is destroyed here, so no model may still be using it; both
        // benchmarks call this before they make their model or client.
        photos = std::make_unique<FolderPhotoLibrary>(roots.root() / "photos");
    }

    RedirectedRoots roots;
    ZorvaneTestServer server;
    ZorvaneAccountLibraries libraries{server};
    ZorvaneDownloadRoutes downloads{server, libraries.library("acct-1")};
    std::unique_ptr<FolderPhotoLibrary> photos = std::make_unique<FolderPhotoLibrary>(roots.root() / "photos");
    ZorvaneShareItem item;
    bench::ShareModelBenchServices share{server, roots.root() / "defaults.json"};
};

World& world() {
    static World instance;
    return instance;
}

// Kept outside the functions because each repetition calls its benchmark function anew. Zero
// seconds means that no run has been recorded; the last two values hold the latest save, not the
// fastest.
double modelSeconds = 0;
double bareSeconds = 0;
MainThreadStallProbe::Report worstStall;
double savePosts = 0;
double saveProgressChanges = 0;

void saveLive(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        world().emptyLibrary();
        world().saveSession();
        ShareViewModel model(world().share.services);
        model.setPhotoLibrary(*world().photos);
        model.restoreSavedSession();
        // Connecting stays outside the timed part. The condition passed is the one that ends the
        // measuring, and this probe's report is dropped.
        MainThreadStallProbe().measureWhile([&] { return !model.isBusy() && model.isConnected(); });
        const std::uint64_t postsBefore = model.postCount();
        std::size_t progressChanges = 0;
        // Connected only after the restore, where postsBefore is read too, so neither count
        // includes it: 40 posts before the save and 55 after give 15.
        QObject::connect(model.operationStatus(), &ShareOperationStatus::progressChanged, [&] { ++progressChanges; });
        state.ResumeTiming();

        const auto begin = std::chrono::steady_clock::now();
        model.saveToPhotos({world().item});
        const auto report = MainThreadStallProbe().measureWhile([&] { return !model.isBusy(); });
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        if (model.errorMessage()) state.SkipWithError(model.errorMessage()->c_str());
        modelSeconds = modelSeconds == 0 ? seconds : std::min(modelSeconds, seconds);
        // Runs are ranked by their worst gap and the whole report is kept, so the p99 printed at
        // the end belongs to that run and need not be the highest p99 of them all.
        if (report.worstMs > worstStall.worstMs) worstStall = report;
        savePosts = static_cast<double>(model.postCount() - postsBefore);
        saveProgressChanges = static_cast<double>(progressChanges);
    }
}

void saveBare(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        world().emptyLibrary();
        world().saveSession();
        // Declared before the client so that it is destroyed after it. The drain comes once the
        // clock has been read, so running what was posted does not count as saving time.
        QueueMainExecutor executor;
        ZorvaneShareClient client({world().server.settings(), world().server.sessionConfiguration(),
                                   world().share.vault, world().share.sharedCookies, world().share.webView, executor,
                                   SystemClock::shared()});
        client.connect(ZorvaneShareSessionSource::saved());
        state.ResumeTiming();

        const auto begin = std::chrono::steady_clock::now();
        const auto file = client.downloadOriginal(world().item, {});
        AssetCreationRequest request;
        request.resources.push_back({AssetResourceType::video, file, "big.mov", "com.apple.quicktime-movie"});
        world().photos->createAsset(request);
        // Deleting the download belongs to the timed work. A file that is already gone is no error
        // here, so this works whether or not createAsset moved it.
        std::filesystem::remove(file);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        bareSeconds = bareSeconds == 0 ? seconds : std::min(bareSeconds, seconds);
        executor.drain();
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Has to come before QGuiApplication, which picks its platform plugin while it is constructed;
    // a value already in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Built now so that making the large file is already part of the peak read below. A peak never
    // falls, so the later difference shows only growth beyond this point.
    world();
    const double baseRss = kestrune::bench::peakRssMiB();
    // One iteration per repetition makes each call one save. Wall time is used because the main
    // thread's CPU time would leave out waiting and work on other threads.
    benchmark::RegisterBenchmark("save_original_model", saveLive)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
    benchmark::RegisterBenchmark("save_original_bare", saveBare)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
    kestrune::bench::runInterleaved(argc, argv);
    // A bare 4.5 s over a model's 5.0 s prints 0.900. With no model run recorded the time is still
    // zero, and 0.0 is printed instead of dividing by it.
    std::printf("bare_over_model %.3f (best model %.3f s, best bare %.3f s)\n",
                modelSeconds > 0 ? bareSeconds / modelSeconds : 0.0, modelSeconds, bareSeconds);
    std::printf("stall_p99_ms %.2f stall_worst_ms %.2f\n", worstStall.p99Ms, worstStall.worstMs);
    std::printf("model_posts_per_save %.0f progress_changes_per_save %.0f\n", savePosts, saveProgressChanges);
    std::printf("peak_rss_growth_mib %.1f\n", kestrune::bench::peakRssMiB() - baseRss);
    return 0;
}
