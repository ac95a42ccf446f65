// Throughput of an upload through ZorvaneShareClient::upload over loopback TLS against the
// in-process test server (whole-file hash, a record saved with its fsync before the create and
// after every chunk, each 8 MiB chunk hashed and then sent from the file, PUT, the re-hash before
// the finalize and the finalize), next to the bound measured in the same run on the same file and
// server: the same requests sent raw with one libcurl handle (the create, a PUT of each chunk from
// the file with its checksum to the same chunk route, the finalize, so the server does the same
// work), plus the three streamed SHA-256 passes the protocol needs on the client (whole file,
// chunk checksums, re-check before the finalize). What remains between the two is the client's own.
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
#include "platform/crypto/SecureRandom.hpp"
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
#include <nlohmann/json.hpp>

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
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace kestrune;
using namespace kestrune::bench;
using namespace kestrune::testing;

namespace {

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
    std::string sha256;
    std::string sessionCookie;
    std::string csrfToken;
    std::uint64_t savesPerUpload = 0;
    Phases lastUpload;
    double lastRequests = 0;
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

void BM_Upload(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        const std::uint64_t before = f.saves->count();
        auto phases = std::make_shared<Phases>();
        auto progress = [phases, &f](const std::string& text, double) {
            phases->mark(text);
            // The test server's request log keeps the first 64 KiB of every body, 8 MiB a GiB in
            // chunks: neither the client's memory nor the server's work, so it goes as they are answered.
            if (text.rfind("Uploaded", 0) == 0) f.server->http().clearLog();
        };
        const ZorvaneUploadFinalizeOutcome outcome = Task<ZorvaneUploadFinalizeOutcome>([&] {
                                                         ZorvaneUploadReceipt receipt = f.client->upload(
                                                             f.file, "space-1", std::nullopt,
                                                             ZorvaneUploadSource::fileURL(f.file), progress);
                                                         receipt.acknowledge();
                                                         return receipt.outcome();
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
        f.server->http().clearLog();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes));
}

// One libcurl handle for all the requests of a bound run, its connection kept as a lean client
// keeps it; signed in with the client's session cookie and CSRF token.
class RawClient {
public:
    explicit RawClient(const Fixture& f)
        : curl_(curl_easy_init()),
          caFile_(f.server->http().caCertificateFile().string()),
          cookie_("Cookie: " + std::string(ZorvaneTestServer::sessionCookieName) + "=" + f.sessionCookie),
          csrf_("X-CSRF-Token: " + f.csrfToken) {
        for (const auto& entry : f.server->sessionConfiguration().resolve) {
            resolve_ = curl_slist_append(resolve_, entry.c_str());
        }
    }
    ~RawClient() {
        curl_easy_cleanup(curl_);
        curl_slist_free_all(resolve_);
        curl_slist_free_all(fields_);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    // POSTs `body` as JSON; the answer's body, or nullopt when the request failed.
    std::optional<nlohmann::json> post(const std::string& url, const std::string& body,
                                       const std::vector<std::string>& fields = {}) {
        prepare(url, fields, "Content-Type: application/json");
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        return perform();
    }

    // PUTs [offset, offset + length) of `fd`, read as libcurl sends it.
    std::optional<nlohmann::json> put(const std::string& url, int fd, std::uint64_t offset, std::uint64_t length,
                                      const std::vector<std::string>& fields) {
        prepare(url, fields, "Content-Type: application/octet-stream");
        source_ = {fd, offset, offset + length};
        curl_easy_setopt(curl_, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl_, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(length));
        curl_easy_setopt(curl_, CURLOPT_READFUNCTION, readRange);
        curl_easy_setopt(curl_, CURLOPT_READDATA, &source_);
        return perform();
    }

private:
    struct Range {
        int fd = -1;
        std::uint64_t at = 0;
        std::uint64_t end = 0;
    };

    static std::size_t readRange(char* data, std::size_t size, std::size_t count, void* user) {
        auto* range = static_cast<Range*>(user);
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size * count, range->end - range->at));
        if (wanted == 0) return 0;
        const ssize_t got = ::pread(range->fd, data, wanted, static_cast<off_t>(range->at));
        if (got <= 0) return CURL_READFUNC_ABORT;
        range->at += static_cast<std::uint64_t>(got);
        return static_cast<std::size_t>(got);
    }

    static std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
        static_cast<std::string*>(user)->append(data, size * count);
        return size * count;
    }

    void prepare(const std::string& url, const std::vector<std::string>& fields, const char* contentType) {
        // A reset keeps the connection, the TLS session and the resolved names.
        curl_easy_reset(curl_);
        curl_slist_free_all(fields_);
        fields_ = nullptr;
        for (const std::string& field : fields) fields_ = curl_slist_append(fields_, field.c_str());
        fields_ = curl_slist_append(fields_, cookie_.c_str());
        fields_ = curl_slist_append(fields_, csrf_.c_str());
        fields_ = curl_slist_append(fields_, contentType);
        fields_ = curl_slist_append(fields_, "Expect:");
        answer_.clear();
        curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl_, CURLOPT_RESOLVE, resolve_);
        curl_easy_setopt(curl_, CURLOPT_CAINFO, caFile_.c_str());
        curl_easy_setopt(curl_, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, fields_);
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &answer_);
        curl_easy_setopt(curl_, CURLOPT_FAILONERROR, 1L);
    }

    std::optional<nlohmann::json> perform() {
        if (curl_easy_perform(curl_) != CURLE_OK) return std::nullopt;
        return nlohmann::json::parse(answer_, nullptr, false);
    }

    CURL* curl_;
    curl_slist* resolve_ = nullptr;
    curl_slist* fields_ = nullptr;
    std::string caFile_;
    std::string cookie_;
    std::string csrf_;
    std::string answer_;
    Range source_;
};

// The upload's requests sent raw, with the client's three hash passes.
void BM_Bound(benchmark::State& state) {
    Fixture& f = fixture();
    auto url = [&](const std::string& path) { return f.server->http().url(path).toString(); };
    RawClient raw(f);
    // One read buffer for every hash pass, as the client keeps its own.
    std::vector<std::uint8_t> buffer(kVessaChunkSize);
    for (auto _ : state) {
        double hashing = 0;
        auto hashed = [&](auto&& body) {
            const auto start = std::chrono::steady_clock::now();
            std::string digest = body();
            hashing += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            return digest;
        };
        const auto start = std::chrono::steady_clock::now();
        FileDescriptor fd = openForReading(f.file);
        if (hashed([&] { return sha256Hex(fd.get(), f.file, 0, f.bytes, buffer); }) != f.sha256) {
            state.SkipWithError("the whole-file hash read other bytes");
            break;
        }
        const nlohmann::json create = {
            {"space_id", "space-1"}, {"name", "bench.bin"}, {"size", f.bytes}, {"mime", "application/octet-stream"}};
        const auto created = raw.post(url("/api/uploads"), create.dump(),
                                      {"X-Zorvane-Upload-Key: " + hexLower(secureRandomBytes(16))});
        if (!created || !created->contains("upload_id")) {
            state.SkipWithError("the create failed");
            break;
        }
        const std::string uploadID = created->at("upload_id").get<std::string>();
        const auto chunkSize = created->at("chunk_size").get<std::uint64_t>();
        bool sent = true;
        for (std::uint64_t offset = 0, index = 0; offset < f.bytes && sent; offset += chunkSize, ++index) {
            const std::uint64_t length = std::min(chunkSize, f.bytes - offset);
            const std::string checksum = hashed([&] { return sha256Hex(fd.get(), f.file, offset, length, buffer); });
            sent = raw.put(url("/api/uploads/" + uploadID + "/chunks/" + std::to_string(index)), fd.get(), offset,
                           length, {"X-Chunk-SHA256: " + checksum})
                       .has_value();
            // As for the upload: the log's copy of the chunk's start is not the bound's memory.
            f.server->http().clearLog();
        }
        if (!sent) {
            state.SkipWithError("a chunk failed");
            break;
        }
        if (hashed([&] { return sha256Hex(fd.get(), f.file, 0, f.bytes, buffer); }) != f.sha256) {
            state.SkipWithError("the re-check read other bytes");
            break;
        }
        const auto finalized = raw.post(url("/api/uploads/" + uploadID + "/finalize"), "{}");
        if (!finalized || finalized->value("sha256", std::string()) != f.sha256) {
            state.SkipWithError("the finalize failed");
            break;
        }
        f.lastHashPasses = hashing;
        f.lastRequests = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() - hashing;

        state.PauseTiming();
        fd.reset();
        const auto content = f.uploads->library().itemContent(finalized->at("item").at("id").get<std::string>());
        if (content) f.server->contentStore().remove(content->id);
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
        // Every root (the upload records included) below one temporary folder.
        auto roots = std::make_unique<RedirectedRoots>();
        f.server = std::make_unique<ZorvaneTestServer>();
        f.uploads = std::make_unique<ZorvaneUploadRoutes>(*f.server);
        mountLibraryRoutes(*f.server, f.uploads->library());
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
        f.sessionCookie = session;
        f.csrfToken = f.server->csrfToken(session);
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
        std::printf("last upload      whole-file hash %.0f ms, chunk checksums %.0f ms, chunk PUTs with their record "
                    "saves %.0f ms, between chunks %.0f ms, re-hash + finalize %.0f ms\n",
                    p.after("Preparing") * 1000, p.after("Hashing") * 1000, p.after("Uploading") * 1000,
                    p.after("Uploaded") * 1000, p.after("Committing") * 1000);
        std::printf("last bound       requests %.0f ms, three hash passes %.0f ms\n", f.lastRequests * 1000,
                    f.lastHashPasses * 1000);
        std::printf("peak RSS         %.1f MiB, server included (target < 64 MiB for a 1 GiB file)\n", peakRssMiB());

        f.saves.reset();
        f.client.reset();
        f.uploads.reset();
        f.server.reset();
    }
    return 0;
}
