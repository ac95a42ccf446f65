// Throughput of an upload through ZorvaneShareClient::upload over loopback TLS against the
// in-process test server (whole-file hash, a record saved with its fsync before the create and
// after every chunk, each 8 MiB chunk staged and hashed, PUT, the re-hash before the finalize and
// the finalize), next to the bound measured in the same run on the same file and server: one raw
// libcurl PUT of the whole file to a route that hashes and stores the body as it streams in, plus
// the three streamed SHA-256 passes the protocol needs on the client (whole file, chunk checksums,
// re-check before the finalize).
// Prints MiB/s of both, their ratio (target >= 0.8), how many record saves an upload made and
// the time they took (counted as they land, timed by the same saves on the same folder), and the
// peak RSS of the whole process, server included (target < 64 MiB for a 1 GiB file).
// Size: KESTRUNE_BENCH_UPLOAD_MIB (default 256); KESTRUNE_BENCH_ITERATIONS (default 3) runs of
// each, interleaved; the best run of each counts. Everything lives in a temporary folder that is
// removed at the end.
#include "archive/DigestFileHelpers.hpp"
#include "platform/concurrency/Clock.hpp"
#include "platform/concurrency/MainExecutor.hpp"
#include "platform/concurrency/Task.hpp"
#include "platform/crypto/Sha256.hpp"
#include "platform/files/SafeFile.hpp"
#include "platform/keychain/InMemoryKeychain.hpp"
#include "platform/net/CookieStore.hpp"
#include "platform/net/WebViewCookieStore.hpp"
#include "share-client/ZorvaneShareClient.hpp"
#include "share-client/ZorvaneShareSessionVault.hpp"
#include "share-client/ZorvaneShareSystemKeychain.hpp"
#include "support/TemporaryDirectory.hpp"
#include "support/ZorvaneLibraryRoutes.hpp"
#include "support/ZorvaneTestServer.hpp"
#include "support/ZorvaneUploadRoutes.hpp"
#include "transfers/ZorvaneUploadStateStore.hpp"

#include "support/BestOfRuns.hpp"
#include "support/PseudoRandomFile.hpp"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <sys/inotify.h>
#include <sys/resource.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace kestrune;
using namespace kestrune::bench;
using namespace kestrune::testing;

namespace {

constexpr const char* kSinkPath = "/bench/sink";

// Counts the record files that land in the store's folder (each save renames one into place).
class SaveCounter {
public:
    explicit SaveCounter(const fs::path& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        fs::create_directories(folder);
        ::inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO);
        thread_ = std::thread([this] { run(); });
    }
    ~SaveCounter() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    std::uint64_t count() const { return count_.load(); }

private:
    void run() {
        alignas(inotify_event) char buffer[16 * 1024];
        while (!stop_) {
            pollfd ready{fd_, POLLIN, 0};
            if (::poll(&ready, 1, 20) <= 0) continue;
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && fs::path(event->name).extension() == ".json") ++count_;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

    int fd_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> count_{0};
    std::thread thread_;
};

// Runs progress reports at once on the uploading thread, so each is timed when it is made.
class InlineExecutor final : public MainExecutor {
public:
    void post(std::function<void()> work) override { work(); }
    bool isMainThread() const override { return true; }
};

// Where one upload's time went, from the moments of its progress reports.
struct Phases {
    using Clock = std::chrono::steady_clock;
    std::vector<std::pair<std::string, Clock::time_point>> marks;

    void mark(const std::string& text) { marks.emplace_back(text, Clock::now()); }
    // Seconds from each report starting with `from` to the next report, summed.
    double after(const std::string& from) const {
        double total = 0;
        for (std::size_t i = 0; i + 1 < marks.size(); ++i) {
            if (marks[i].first.rfind(from, 0) == 0) {
                total += std::chrono::duration<double>(marks[i + 1].second - marks[i].second).count();
            }
        }
        return total;
    }
};

struct Fixture {
    std::uint64_t bytes = 0;
    int iterations = 3;
    std::unique_ptr<ZorvaneTestServer> server;
    std::unique_ptr<ZorvaneUploadRoutes> uploads;
    std::unique_ptr<InlineExecutor> main;
    std::unique_ptr<CookieStore> cookies;
    std::unique_ptr<InMemoryWebViewCookieStore> webView;
    std::unique_ptr<ZorvaneShareSessionVault> vault;
    std::unique_ptr<ZorvaneShareClient> client;
    std::unique_ptr<SaveCounter> saves;
    fs::path file;
    fs::path sinkFolder;
    std::string sha256;
    std::uint64_t savesPerUpload = 0;
    Phases lastUpload;
    double lastPut = 0;
    double lastHashPasses = 0;
};

Fixture& fixture() {
    static Fixture shared;
    return shared;
}

// Pseudo-random content, one piece in memory at a time; returns its SHA-256.
std::string generateFile(const fs::path& path, std::uint64_t size) {
    FileDescriptor fd = createExclusive(path);
    return writePseudoRandomBytes(fd.get(), path, size);
}

// Hashes and stores a PUT body as it streams in, the way the upload routes keep a chunk.
void mountSink(HttpsTestServer& http, const fs::path& folder) {
    http.routeStreaming("PUT", kSinkPath, [folder](const TestRequest&, TestRequestBody& body, TestResponse& response) {
        const fs::path out = folder / "sink.bin";
        FileDescriptor fd = createExclusive(out);
        Sha256 hash;
        const bool whole = body.read([&](std::string_view piece) {
            hash.update(piece.data(), piece.size());
            writeAll(fd.get(), std::span(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()), out);
            return true;
        });
        fd.reset();
        removeFileQuietly(out);
        if (!whole) return response.setJson({{"detail", "incomplete"}}, 400);
        response.setJson({{"sha256", hexLower(hash.finish())}});
    });
}

void BM_Upload(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        const std::uint64_t before = f.saves->count();
        auto phases = std::make_shared<Phases>();
        const ZorvaneUploadFinalizeOutcome outcome = Task<ZorvaneUploadFinalizeOutcome>([&] {
                                                         return f.client->upload(
                                                             f.file, "space-1", std::nullopt,
                                                             ZorvaneUploadSource::fileURL(f.file),
                                                             [phases](const std::string& text, double) { phases->mark(text); });
                                                     }).value();
        phases->mark("end");

        state.PauseTiming();
        if (outcome.sha256 != f.sha256) {
            state.SkipWithError("the uploaded bytes differ");
            break;
        }
        // Wait for the counter to see this upload's last save, then start the next one afresh:
        // no record, and the item's bytes gone from the server's disk.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        f.savesPerUpload = f.saves->count() - before;
        f.lastUpload = *phases;
        const auto content = f.uploads->library().itemContent(outcome.itemId.value_or(""));
        if (content) f.server->contentStore().remove(content->id);
        f.client->uploadStore().removeAll();
        // The test server's request log keeps a prefix of every body; it is not the client's memory.
        f.server->http().clearLog();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes));
}

struct ReadSource {
    int fd;
    std::uint64_t offset = 0;
};

std::size_t readFromFile(char* data, std::size_t size, std::size_t count, void* user) {
    auto* source = static_cast<ReadSource*>(user);
    const ssize_t got = ::pread(source->fd, data, size * count, static_cast<off_t>(source->offset));
    if (got < 0) return CURL_READFUNC_ABORT;
    source->offset += static_cast<std::uint64_t>(got);
    return static_cast<std::size_t>(got);
}

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// The whole file in one plain PUT with libcurl, then the client's three hash passes.
void BM_Bound(benchmark::State& state) {
    Fixture& f = fixture();
    const HttpSessionConfiguration configuration = f.server->sessionConfiguration();
    const std::string caFile = f.server->http().caCertificateFile().string();
    const std::string url = f.server->http().url(kSinkPath).toString();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        FileDescriptor fd = openForReading(f.file);
        ReadSource source{fd.get()};
        std::string answer;
        CURL* curl = curl_easy_init();
        curl_slist* resolve = nullptr;
        for (const auto& entry : configuration.resolve) resolve = curl_slist_append(resolve, entry.c_str());
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_RESOLVE, resolve);
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(f.bytes));
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, readFromFile);
        curl_easy_setopt(curl, CURLOPT_READDATA, &source);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
        curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
        const CURLcode code = curl_easy_perform(curl);
        curl_easy_cleanup(curl);
        curl_slist_free_all(resolve);
        fd.reset();
        if (code != CURLE_OK) {
            state.SkipWithError(curl_easy_strerror(code));
            break;
        }
        if (answer.find(f.sha256) == std::string::npos) {
            state.SkipWithError("the sink received other bytes");
            break;
        }
        const auto sent = std::chrono::steady_clock::now();
        for (int pass = 0; pass < 3; ++pass) {
            if (sha256Hex(f.file, 0, f.bytes, kVessaChunkSize) != f.sha256) {
                state.SkipWithError("a hash pass read other bytes");
                break;
            }
        }
        f.lastPut = std::chrono::duration<double>(sent - start).count();
        f.lastHashPasses = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
        state.PauseTiming();
        f.server->http().clearLog();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes));
}

// The mean time of one record save on the store's own folder, with its fsyncs as built.
double secondsPerSave(const std::string& accountID) {
    ZorvaneUploadStateStore store(ZorvaneShareClient::transferStoreDirectory());
    ZorvaneUploadState record;
    record.stateId = "0123456789abcdef0123456789abcdef";
    record.uploadKey = "fedcba9876543210fedcba9876543210";
    record.sourceKey = std::string(64, 'a');
    record.contentKey = std::string(64, 'b');
    record.phase = ZorvaneUploadPhase::uploading;
    record.spaceId = "space-1";
    record.sourceKind = ZorvaneUploadSourceKind::fileURL;
    record.sourceLocator = "/bench/bench.bin";
    record.name = "bench.bin";
    record.size = 1 << 30;
    record.mime = "application/octet-stream";
    record.wholeSha256 = std::string(64, 'c');
    record.accountId = accountID;
    record.uploadId = "upload-1";
    record.chunkSize = 8 << 20;
    constexpr int kSaves = 50;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kSaves; ++i) {
        record.confirmedBytes = static_cast<std::int64_t>(i) * record.chunkSize;
        record.createdAtMs = record.updatedAtMs = ZorvaneUploadStateStore::defaultClock();
        store.save(record);
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    store.deleteState(record.stateId);
    return took.count() / kSaves;
}

}  // namespace

int main(int argc, char** argv) {
    Fixture& f = fixture();
    f.bytes = envNumber("KESTRUNE_BENCH_UPLOAD_MIB", 256) * 1024 * 1024;
    f.iterations = static_cast<int>(std::max<std::uint64_t>(1, envNumber("KESTRUNE_BENCH_ITERATIONS", 3)));
    {
        // Every root (the upload records and staged chunks included) below one temporary folder.
        auto roots = std::make_unique<RedirectedRoots>();
        f.server = std::make_unique<ZorvaneTestServer>();
        f.uploads = std::make_unique<ZorvaneUploadRoutes>(*f.server);
        mountLibraryRoutes(*f.server, f.uploads->library());
        f.sinkFolder = f.server->http().temporaryFolder() / "sink";
        fs::create_directories(f.sinkFolder);
        mountSink(f.server->http(), f.sinkFolder);
        f.file = roots->root() / "bench.bin";
        f.sha256 = generateFile(f.file, f.bytes);

        f.server->addAccount("acct-1", "Bench");
        f.main = std::make_unique<InlineExecutor>();
        f.cookies = std::make_unique<CookieStore>();
        f.webView = std::make_unique<InMemoryWebViewCookieStore>();
        f.vault = std::make_unique<ZorvaneShareSessionVault>(
            std::make_shared<ZorvaneShareSystemKeychain>(std::make_shared<InMemoryKeychain>()), f.server->origin());
        f.client = std::make_unique<ZorvaneShareClient>(ZorvaneShareClient::Dependencies{
            f.server->settings(), f.server->sessionConfiguration(), *f.vault, *f.cookies, *f.webView, *f.main,
            SystemClock::shared()});
        const std::string session = f.server->signIn("acct-1");
        f.client->connect(ZorvaneShareSessionSource::cookie(f.server->sessionCookie(session)));
        f.saves = std::make_unique<SaveCounter>(ZorvaneShareClient::transferStoreDirectory());

        for (const auto& [name, function] : std::vector<std::pair<const char*, void (*)(benchmark::State&)>>{
                 {"upload", BM_Upload}, {"bound", BM_Bound}}) {
            benchmark::RegisterBenchmark(name, function)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(1)
                ->Repetitions(f.iterations)
                ->ReportAggregatesOnly(false);
        }
        const std::map<std::string, double> seconds = runInterleaved(argc, argv);

        const double perSave = secondsPerSave("acct-1");
        const double mib = static_cast<double>(f.bytes) / (1024.0 * 1024.0);
        auto rate = [&](const char* name) {
            const auto found = seconds.find(name);
            return found == seconds.end() ? 0.0 : mib / found->second;
        };
        std::printf("\nfile %.0f MiB, chunks of 8 MiB\n", mib);
        for (const char* name : {"upload", "bound"}) std::printf("%-16s %9.1f MiB/s\n", name, rate(name));
        if (rate("bound") > 0) std::printf("upload / bound   %.3f (target >= 0.8)\n", rate("upload") / rate("bound"));
        std::printf("record saves     %llu per upload, %.2f ms each, %.1f ms per upload\n",
                    static_cast<unsigned long long>(f.savesPerUpload), perSave * 1000.0,
                    perSave * 1000.0 * static_cast<double>(f.savesPerUpload));
        const Phases& p = f.lastUpload;
        std::printf("last upload      whole-file hash %.0f ms, staging chunks %.0f ms, chunk PUTs %.0f ms, "
                    "after each chunk (its record save) %.0f ms, re-hash + finalize %.0f ms\n",
                    p.after("Preparing") * 1000, p.after("Hashing") * 1000, p.after("Uploading") * 1000,
                    p.after("Uploaded") * 1000, p.after("Committing") * 1000);
        std::printf("last bound       PUT %.0f ms, three hash passes %.0f ms\n", f.lastPut * 1000,
                    f.lastHashPasses * 1000);
        std::printf("peak RSS         %.1f MiB, server included (target < 64 MiB for a 1 GiB file)\n", peakRssMiB());

        f.saves.reset();
        f.client.reset();
        f.uploads.reset();
        f.server.reset();
    }
    return 0;
}
