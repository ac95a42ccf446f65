// Throughput of an original download through ZorvaneShareClient::downloadOriginal over loopback
// TLS against the in-process test server (authorization, streaming into the part file, the length
// and SHA-256 checks and the move), next to the bound measured in the same run: a raw libcurl GET
// of the same signed media URL into a file plus one streamed SHA-256 pass over that file.
// Prints MiB/s of both, their ratio (target >= 0.8), the number of progress posts the download
// made to the main executor, and the peak RSS of the whole process, server included (target
// < 64 MiB for a 1 GiB item).
// Size: KESTRUNE_BENCH_DOWNLOAD_MIB (default 256); KESTRUNE_BENCH_ITERATIONS (default 3) runs of
// each, interleaved; the best run of each counts. Everything lives in a temporary folder that is
// removed at the end.
#include "archive/DigestFileHelpers.hpp"
#include "platform/concurrency/Clock.hpp"
#include "platform/concurrency/MainExecutor.hpp"
#include "platform/concurrency/Task.hpp"
#include "platform/crypto/Sha256.hpp"
#include "platform/files/DirectoryRoots.hpp"
#include "platform/files/SafeFile.hpp"
#include "platform/keychain/InMemoryKeychain.hpp"
#include "platform/net/CookieStore.hpp"
#include "platform/net/WebViewCookieStore.hpp"
#include "share-client/ZorvaneShareClient.hpp"
#include "share-client/ZorvaneShareSessionVault.hpp"
#include "share-client/ZorvaneShareSystemKeychain.hpp"
#include "support/TemporaryDirectory.hpp"
#include "support/ZorvaneDownloadRoutes.hpp"
#include "support/ZorvaneLibraryRoutes.hpp"
#include "support/ZorvaneLibraryServerState.hpp"
#include "support/ZorvaneTestServer.hpp"

#include "support/BestOfRuns.hpp"
#include "support/PseudoRandomFile.hpp"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace kestrune;
using namespace kestrune::bench;
using namespace kestrune::testing;

namespace {

constexpr std::size_t kChunk = 4 * 1024 * 1024;
// The same id names the library item, its stored content, the signed URL of the bound and the item
// passed to the client, so both benchmarks fetch the same bytes.
const std::string kItemID = "bench-original";

// The main executor, drained by the benchmark's own thread while a download runs; counts posts.
class CountingExecutor final : public MainExecutor {
public:
    void post(std::function<void()> work) override {
        // Counted when posted, not when run, so work still waiting in the queue is already
        // included. The counter is atomic because a post may come from a thread other than the one
        // draining the queue.
        ++posts;
        queue.post(std::move(work));
    }
    bool isMainThread() const override { return queue.isMainThread(); }

    // Open to the benchmark, which runs the queue on its own thread; work posted here waits until
    // runUntil or drain is called.
    QueueMainExecutor queue;
    std::atomic<std::uint64_t> posts{0};
};

// State shared by main and the two benchmark functions, which are registered as plain function
// pointers and so can carry no data of their own. main fills it before any benchmark runs. The
// client is built from the vault, cookie stores and executor declared above it, so those have to
// outlive it.
struct Fixture {
    std::uint64_t bytes = 0;
    int iterations = 3;
    std::unique_ptr<ZorvaneTestServer> server;
    std::unique_ptr<ZorvaneLibraryServerState> library;
    std::unique_ptr<ZorvaneDownloadRoutes> downloads;
    std::unique_ptr<CountingExecutor> main;
    std::unique_ptr<CookieStore> cookies;
    std::unique_ptr<InMemoryWebViewCookieStore> webView;
    std::unique_ptr<ZorvaneShareSessionVault> vault;
    std::unique_ptr<ZorvaneShareClient> client;
    fs::path boundFolder;
    // Digest of the generated content, against which BM_Bound checks what it fetched.
    std::string sha256;
    std::uint64_t lastPosts = 0;
    // Kept across repetitions, since each repetition calls the benchmark function anew and locals
    // would be lost.
    std::uint64_t mostPosts = 0;
};

Fixture& fixture() {
    static Fixture shared;
    return shared;
}

// Pseudo-random content written straight into the server's store, one chunk in memory at a time.
ZorvaneItemContent generateContent(ZorvaneItemContentStore& store, std::uint64_t size) {
    const fs::path path = store.incomingPath();
    FileDescriptor fd = createExclusive(path);
    // The digest comes back from the writing itself, so the file isn't read a second time here,
    // even when it is large.
    const std::string sha256 = writePseudoRandomBytes(fd.get(), path, size);
    fd.reset();
    return store.adopt(path, size, sha256);
}

void BM_DownloadOriginal(benchmark::State& state) {
    Fixture& f = fixture();
    ZorvaneShareItem item;
    item.id = kItemID;
    item.kind = "file";
    item.name = "bench.bin";
    for (auto _ : state) {
        // The counter runs for the whole process and includes posts made while connecting, so each
        // run takes the difference: 40 before and 140 after means 100 posts.
        const std::uint64_t before = f.main->posts.load();
        // The lambda captures item by reference; the loop below doesn't leave this scope until the
        // task is done.
        Task<fs::path> task([&] { return f.client->downloadOriginal(item, [](const std::string&, double) {}); });
        while (!task.isDone()) f.main->queue.runUntil([&] { return task.isDone(); }, std::chrono::milliseconds(50));
        // Posts may still be queued when the task ends; running them here keeps them out of the
        // next run.
        f.main->queue.drain();
        const fs::path file = task.value();
        // The bookkeeping and the removal of the file stay outside the measured time.
        state.PauseTiming();
        f.lastPosts = f.main->posts.load() - before;
        f.mostPosts = std::max(f.mostPosts, f.lastPosts);
        fs::remove(file);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes));
}

// libcurl's write callback. It must return the full size * count, because libcurl treats any other
// number as a write error and ends the transfer.
std::size_t writeToFile(char* data, std::size_t size, std::size_t count, void* user) {
    const int fd = *static_cast<int*>(user);
    const std::size_t total = size * count;
    writeAll(fd, std::span(reinterpret_cast<const std::uint8_t*>(data), total), "bound");
    return total;
}

// A plain GET of the signed URL into a file with libcurl, then one streamed SHA-256 pass.
void BM_Bound(benchmark::State& state) {
    Fixture& f = fixture();
    const HttpSessionConfiguration configuration = f.server->sessionConfiguration();
    const std::string caFile = f.server->http().caCertificateFile().string();
    std::vector<std::uint8_t> buffer(kChunk);
    for (auto _ : state) {
        state.PauseTiming();
        // The URL is signed afresh for each run, with the timer paused, so that signing doesn't
        // count against the bound.
        const std::string url = f.downloads->signedURL(kItemID).toString();
        const fs::path out = f.boundFolder / "bound.bin";
        state.ResumeTiming();

        FileDescriptor fd = createExclusive(out);
        // libcurl gets a pointer to this int, so it has to live until curl_easy_perform returns;
        // fd still owns the descriptor.
        int raw = fd.get();
        CURL* curl = curl_easy_init();
        curl_slist* resolve = nullptr;
        for (const auto& entry : configuration.resolve) resolve = curl_slist_append(resolve, entry.c_str());
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        // libcurl doesn't copy this list, so it is freed only after the handle has been cleaned
        // up.
        curl_easy_setopt(curl, CURLOPT_RESOLVE, resolve);
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
        // The asterisk matches every host, so a proxy set in the environment can't slip into the
        // loopback measurement.
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeToFile);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &raw);
        // Turns an HTTP status of 400 or above into a failed transfer; without it the error page
        // would be saved as if it were the item.
        curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
        const CURLcode code = curl_easy_perform(curl);
        curl_easy_cleanup(curl);
        curl_slist_free_all(resolve);
        fd.reset();
        if (code != CURLE_OK) {
            state.SkipWithError(curl_easy_strerror(code));
            break;
        }
        // Hashed with the timer running, because the download being compared also pays for a
        // SHA-256 check.
        const std::string digest = sha256Hex(out, 0, regularFileSize(out), kVessaChunkSize);
        if (digest != f.sha256) {
            state.SkipWithError("the bound's bytes differ");
            break;
        }

        state.PauseTiming();
        fs::remove(out);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes));
}

}  // namespace

int main(int argc, char** argv) {
    Fixture& f = fixture();
    f.bytes = envNumber("KESTRUNE_BENCH_DOWNLOAD_MIB", 256) * 1024 * 1024;
    // At least one run: a setting of 0 becomes 1.
    f.iterations = static_cast<int>(std::max<std::uint64_t>(1, envNumber("KESTRUNE_BENCH_ITERATIONS", 3)));
    {
        // Every root (the download folder included) below one temporary folder.
        auto roots = std::make_unique<RedirectedRoots>();
        f.server = std::make_unique<ZorvaneTestServer>();
        f.library = std::make_unique<ZorvaneLibraryServerState>(std::string(HttpsTestServer::mediaHost));
        mountLibraryRoutes(*f.server, *f.library);
        f.downloads = std::make_unique<ZorvaneDownloadRoutes>(*f.server, *f.library);
        f.library->addSpace("space-1", "Photos", "owner");
        const ZorvaneItemContent content = generateContent(f.server->contentStore(), f.bytes);
        f.sha256 = content.sha256;
        // The size given here equals the length of the generated content, which the client's
        // length check depends on.
        f.library->addItem("space-1", {{"id", kItemID}, {"kind", "file"}, {"name", "bench.bin"},
                                       {"size", static_cast<std::int64_t>(f.bytes)}});
        f.library->setItemContent(kItemID, content);
        f.boundFolder = roots->root() / "bound";
        fs::create_directories(f.boundFolder);

        f.server->addAccount("acct-1", "Bench");
        f.main = std::make_unique<CountingExecutor>();
        f.cookies = std::make_unique<CookieStore>();
        f.webView = std::make_unique<InMemoryWebViewCookieStore>();
        // The session is kept in an in-memory keychain, so the benchmark leaves the user's real
        // one alone.
        f.vault = std::make_unique<ZorvaneShareSessionVault>(
            std::make_shared<ZorvaneShareSystemKeychain>(std::make_shared<InMemoryKeychain>()), f.server->origin());
        f.client = std::make_unique<ZorvaneShareClient>(ZorvaneShareClient::Dependencies{
            f.server->settings(), f.server->sessionConfiguration(), *f.vault, *f.cookies, *f.webView, *f.main,
            SystemClock::shared()});
        // The account must exist before it can sign in, and connect needs the cookie of the
        // resulting session.
        const std::string session = f.server->signIn("acct-1");
        f.client->connect(ZorvaneShareSessionSource::cookie(f.server->sessionCookie(session)));
        // Runs whatever connecting has posted, so that the first timed download doesn't have to.
        f.main->queue.drain();

        for (const auto& [name, function] : std::vector<std::pair<const char*, void (*)(benchmark::State&)>>{
                 {"download_original", BM_DownloadOriginal}, {"bound", BM_Bound}}) {
            // One iteration per repetition makes every transfer a result of its own, from which
            // the best can be picked. Real time is used because CPU time of this thread would miss
            // the waiting and the work of other threads.
            benchmark::RegisterBenchmark(name, function)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(1)
                ->Repetitions(f.iterations)
                ->ReportAggregatesOnly(false);
        }
        const std::map<std::string, double> seconds = runInterleaved(argc, argv);

        const double mib = static_cast<double>(f.bytes) / (1024.0 * 1024.0);
        // A name with no result gives 0, which also keeps the ratio below from dividing by zero.
        // With 256 MiB, 0.5 s for the download is 512 MiB/s and 0.4 s for the bound is 640 MiB/s,
        // a ratio of 0.8.
        auto rate = [&](const char* name) {
            const auto found = seconds.find(name);
            return found == seconds.end() ? 0.0 : mib / found->second;
        };
        std::printf("\nitem %.0f MiB\n", mib);
        for (const char* name : {"download_original", "bound"}) std::printf("%-18s %9.1f MiB/s\n", name, rate(name));
        if (rate("bound") > 0) {
            std::printf("download / bound   %.3f (target >= 0.8)\n", rate("download_original") / rate("bound"));
        }
        std::printf("progress posts     %llu per download (most of any run)\n",
                    static_cast<unsigned long long>(f.mostPosts));
        std::printf("peak RSS           %.1f MiB, server included (target < 64 MiB for a 1 GiB item)\n", peakRssMiB());

        // Torn down from user to used: the client first, then the routes built on the server and
        // library, then the server, and last the library whose routes were mounted on it. All of
        // this happens before the redirected roots go out of scope at the end of the block.
        f.client.reset();
        f.downloads.reset();
        f.server.reset();
        f.library.reset();
    }
    return 0;
}
