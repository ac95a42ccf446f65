// Loading 1,000 distinct thumbnails through the preview loader in three states: held in memory,
// on disk only, and only on the server (the in-process test server over loopback TLS), beside a
// plain read and decode of the same bytes from files. Prints memory / disk (goal: at most 0.01)
// and disk / (read + decode) (goal: at most 1.3).
//
// Then the budgets held: 3,000 distinct thumbnails (427 × 320 when decoded) and 300 presentation
// previews go through the loader; it prints the peak bytes and counts of each class, which must
// stay within 128 MiB and 64 MiB, and the growth of the resident set (goal: at most
// 128 + 64 + 16 + 64 MiB).
//
// The session check is a stand-in that reads one atomic, as the model's does; the fetch is the
// client's own preview call.
#include "media-cache/ui/ZorvaneSharePreviewImages.hpp"
#include "media-cache/ui/ZorvaneSharePreviewViewLoads.hpp"
#include "platform/concurrency/Clock.hpp"
#include "platform/concurrency/MainExecutor.hpp"
#include "platform/keychain/InMemoryKeychain.hpp"
#include "platform/net/CookieStore.hpp"
#include "platform/net/WebViewCookieStore.hpp"
#include "share-client/ZorvaneShareClient.hpp"
#include "share-client/ZorvaneSharePreviewFetch.hpp"
#include "share-client/ZorvaneShareSystemKeychain.hpp"
#include "support/BestOfRuns.hpp"
#include "support/TemporaryDirectory.hpp"
#include "support/ZorvanePreviewRoutes.hpp"
#include "support/ZorvaneTestServer.hpp"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <unistd.h>

using namespace kestrune;
using namespace kestrune::testing;

namespace {

using Bytes = std::vector<std::uint8_t>;
// Also the divisor for the per-thumbnail figures in main, so each loading benchmark must make
// exactly this many loads per iteration. The number is written out again in the benchmark names.
constexpr int itemCount = 1000;

// Fills a gradient and adds noise of up to 12 levels per channel, so the JPEG holds fine detail as
// well as smooth areas. The seed sets both the noise and the blue offset, so equal seeds give
// equal pictures. At width 640, x = 320 gives red 127 before noise and 115 to 139 after it. The
// clamp matters at the edges, where x = 0 could reach -12.
QImage photoLike(QSize size, int seed) {
    QImage image(size, QImage::Format_RGB32);
    std::mt19937 random(static_cast<unsigned>(seed));
    std::uniform_int_distribution<int> grain(-12, 12);
    for (int y = 0; y < size.height(); ++y) {
        // Format_RGB32 keeps each pixel as one 32-bit QRgb, which is what makes this cast valid.
        // Another format would need another way of writing pixels.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            line[x] = qRgb(std::clamp(x * 255 / size.width() + grain(random), 0, 255),
                           std::clamp(y * 255 / size.height() + grain(random), 0, 255),
                           std::clamp((x + y + seed) % 256 + grain(random), 0, 255));
        }
    }
    return image;
}

Bytes jpeg(const QImage& image) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return Bytes(buffer.data().begin(), buffer.data().end());
}

class CurrentSession final : public ZorvaneSharePreviewSource {
public:
    // Ignores the account and the session number. Only the revision is compared, so a session
    // captured before the revision changed stops being current, and callers must take a new one.
    bool isPreviewSessionCurrent(const std::string&, std::uint64_t, std::uint64_t cacheRevision) const override {
        return connected.load() && cacheRevision == ZorvaneSharePreviewImages::cacheRevision();
    }
    std::atomic<bool> connected{true};
};

// The second field of statm is the resident size in pages, so it is scaled by the page size:
// 25,600 pages of 4,096 bytes are 100 MiB. If the file can't be opened, the result is 0.
double residentMiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The members are initialised in the order of their declaration, before the constructor body runs.
// The routes, vault and client need the server, and the image loader needs the disk cache and the
// marks, so those must stay declared first.
struct World {
    World() {
        server.addAccount("acct-1", "Ada");
        // A few distinct server-like thumbnails, 640 × 480, handed out in turn.
        for (int i = 0; i < 8; ++i) thumbnails.push_back(jpeg(photoLike(QSize(640, 480), i)));
        // Each item has its own id, and so its own cache key, but the pictures repeat every eight
        // items: p9 gets the same bytes as p1. A load of one item therefore can't be answered by
        // the entry of another.
        for (int i = 0; i < itemCount; ++i) {
            ZorvaneShareItem item;
            item.id = "p" + std::to_string(i);
            item.kind = "file";
            const Bytes& bytes = thumbnails[static_cast<std::size_t>(i) % thumbnails.size()];
            routes.setPreview(item.id, std::string(bytes.begin(), bytes.end()), std::string(bytes.begin(), bytes.end()));
            items.push_back(item);
        }
        // The sign-in needs the account added above, and every later preview call of the client
        // relies on this connection.
        client.connect(ZorvaneShareSessionSource::cookie(server.sessionCookie(server.signIn("acct-1"))));
    }

    // The version part is constant, so loading an item again looks up the same entry. The disk and
    // memory states depend on this.
    ZorvaneSharePreviewCacheKey keyOf(const ZorvaneShareItem& item) const { return {"acct-1", "thumbnail:" + item.id, "v1-r0-s0"}; }
    ZorvaneSharePreviewSession session() const { return {"acct-1", 1, ZorvaneSharePreviewImages::cacheRevision()}; }

    // Loads one item after another, in ascending order, so the highest-numbered items are the most
    // recently used when it returns. fromMemory relies on that. The session is taken anew on each
    // call to match the current cache revision.
    void loadAll() {
        const ZorvaneSharePreviewSession started = session();
        for (const auto& item : items) {
            benchmark::DoNotOptimize(
                images.load(keyOf(item), started, source, true, [this, item] { return client.previewData(item, true); }));
        }
    }

    RedirectedRoots roots;
    ZorvaneTestServer server;
    ZorvanePreviewRoutes routes{server};
    CookieStore sharedCookies;
    InMemoryWebViewCookieStore webView;
    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    ZorvaneShareSessionVault vault{std::make_shared<ZorvaneShareSystemKeychain>(keychain), server.origin()};
    QueueMainExecutor executor;
    ZorvaneShareClient client{{server.settings(), server.sessionConfiguration(), vault, sharedCookies, webView, executor,
                               SystemClock::shared()}};
    std::vector<Bytes> thumbnails;
    std::vector<ZorvaneShareItem> items;
    std::shared_ptr<CurrentSession> source = std::make_shared<CurrentSession>();
    ZorvaneSharePreviewCache disk{roots.root() / "previews", ZorvaneSharePreviewCache::Limits::standard()};
    ZorvaneUnavailableSharePreviews marks;
    ZorvaneSharePreviewImages images{disk, {roots.root() / "legacy"}, marks};
};

// Built on the first call. main makes that call after creating the application object and before
// any benchmark, so the set-up is in no measured time.
World& world() {
    static World instance;
    return instance;
}

void fromServer(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        world().images.removeAll(true);
        // Both layers have to be emptied. With only the memory images gone, the loads would be
        // answered from disk and the server would not be measured.
        world().disk.clear();
        state.ResumeTiming();
        world().loadAll();
    }
}

void fromDisk(benchmark::State& state) {
    // Fills the disk cache once, outside the timed loop, so that the iterations find every
    // thumbnail there.
    world().loadAll();
    for (auto _ : state) {
        state.PauseTiming();
        world().images.removeAll(true);
        // The disk cache holds entries in memory too, and these must go for a load to reach the
        // files. Calling clear() here instead would send the loads back to the server.
        world().disk.removeAllFromMemory();
        state.ResumeTiming();
        world().loadAll();
    }
}

// The byte budget holds some 245 decoded thumbnails of 427 × 320, not 1,000: the memory state
// loads the 200 last loaded (all held) five times over.
void fromMemory(benchmark::State& state) {
    world().loadAll();
    const ZorvaneSharePreviewSession started = world().session();
    for (auto _ : state) {
        // Five rounds of 200 make 1,000 loads, the same as one pass of the other states, so the
        // times can be compared directly.
        for (int round = 0; round < 5; ++round) {
            // Covers p800 to p999. At four bytes a pixel, 200 images of 427 × 320 take about 104
            // MiB, which fits in the 128 MiB budget. A much larger range would push out its own
            // entries and measure misses.
            for (int i = itemCount - 200; i < itemCount; ++i) {
                const auto& item = world().items[static_cast<std::size_t>(i)];
                // The fetch returns no bytes, so a miss here would not reach the server and slip a
                // network time into the memory figure.
                benchmark::DoNotOptimize(world().images.load(world().keyOf(item), started, world().source, true,
                                                             [] { return Bytes(); }));
            }
        }
    }
}

// The baseline: the same bytes in the same rotation of eight, and the loader's own decoder, but no
// keys, session checks or budgets. The files are written before timing starts.
void readAndDecode(benchmark::State& state) {
    const auto folder = world().roots.root() / "plain";
    std::filesystem::create_directories(folder);
    for (int i = 0; i < itemCount; ++i) {
        const Bytes& bytes = world().thumbnails[static_cast<std::size_t>(i) % world().thumbnails.size()];
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the file is read below.
        std::ofstream(folder / std::to_string(i), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    for (auto _ : state) {
        for (int i = 0; i < itemCount; ++i) {
            std::ifstream file(folder / std::to_string(i), std::ios::binary);
            // The empty braces stand for the end-of-stream iterator, so this reads the file to its
            // end.
            const Bytes bytes{std::istreambuf_iterator<char>(file), {}};
            benchmark::DoNotOptimize(ZorvaneSharePreviewImages::decodePreviewImage(bytes, std::nullopt));
        }
    }
}

// Uses caches of its own in a separate folder, so the counts start from nothing and the images
// held by world() don't enter them. The 3,000 thumbnails would need about 1,560 MiB decoded, far
// over the budget, so entries must be evicted throughout.
void budgetsHeld() {
    TemporaryDirectory folder;
    ZorvaneSharePreviewCache disk(folder.path() / "previews", ZorvaneSharePreviewCache::Limits::standard());
    ZorvaneUnavailableSharePreviews marks;
    ZorvaneSharePreviewImages images(disk, {folder.path() / "legacy"}, marks);
    const auto source = std::make_shared<CurrentSession>();
    const Bytes thumbnail = world().thumbnails.front();
    const Bytes presentation = jpeg(photoLike(QSize(2048, 1536), 99));
    // Taken after the two source pictures are encoded, so that the growth leaves out their memory.
    const double rssBefore = residentMiB();
    std::int64_t peakThumbnails = 0;
    std::int64_t peakPresentation = 0;
    const ZorvaneSharePreviewSession session{"acct-1", 1, ZorvaneSharePreviewImages::cacheRevision()};
    for (int i = 0; i < 3000; ++i) {
        // The bytes repeat but the id does not, so each call adds an entry. The loop below passes
        // the same flag, and differs only in its key and its bytes.
        images.load({"acct-1", "thumbnail:b" + std::to_string(i), "v1-r0-s0"}, session, source, true,
                    [&] { return thumbnail; });
        // Sampled after each load, because the final value alone would hide an earlier excess. A
        // rise and fall within one load is not seen.
        peakThumbnails = std::max(peakThumbnails, images.thumbnailBytes());
    }
    for (int i = 0; i < 300; ++i) {
        images.load({"acct-1", "presentation:b" + std::to_string(i), "v3-r0-s0"}, session, source, true,
                    [&] { return presentation; });
        peakPresentation = std::max(peakPresentation, images.presentationBytes());
    }
    // Compares the resident set at the end with that at the start. It is not a peak, unlike the
    // byte figures.
    const double growth = residentMiB() - rssBefore;
    std::printf("budgets held: peak thumbnailBytes %lld of %lld, %lld thumbnails held\n",
                static_cast<long long>(peakThumbnails), static_cast<long long>(ZorvaneSharePreviewImages::thumbnailBudget.bytes),
                static_cast<long long>(images.thumbnailCount()));
    std::printf("budgets held: peak presentationBytes %lld of %lld, %lld presentation images held\n",
                static_cast<long long>(peakPresentation),
                static_cast<long long>(ZorvaneSharePreviewImages::presentationBudget.bytes),
                static_cast<long long>(images.presentationCount()));
    std::printf("budgets held: resident set grew %.1f MiB (goal <= %d MiB)\n", growth, 128 + 64 + 16 + 64);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ZorvaneSharePreviewViewLoads previewLoads;
    world();
    // Wall time is used because the work is shared with the server's threads and includes waiting,
    // which the CPU time of this thread would miss. The iteration counts are fixed, since one pass
    // is already 1,000 loads.
    benchmark::RegisterBenchmark("load_1000_from_server", fromServer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
    benchmark::RegisterBenchmark("load_1000_from_disk", fromDisk)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
    benchmark::RegisterBenchmark("load_1000_from_memory", fromMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);
    benchmark::RegisterBenchmark("read_and_decode_1000", readAndDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
    benchmark::Initialize(&argc, argv);
    bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Gives 0 for a benchmark that did not run, for example because a command-line filter left it
    // out.
    const auto at = [&](const char* name) {
        const auto found = reporter.seconds.find(name);
        return found == reporter.seconds.end() ? 0.0 : found->second;
    };
    const double disk = at("load_1000_from_disk");
    const double plain = at("read_and_decode_1000");
    // Both values are divisors or compared below, so nothing is printed unless both benchmarks
    // ran. If only the memory or server benchmark was left out, its figures print as 0.
    if (disk > 0 && plain > 0) {
        std::printf("memory hits over the whole loader: %lld\n", static_cast<long long>(world().images.accessCount()));
        // The recorded times are seconds per pass of 1,000 loads. A disk pass of 0.5 s prints as
        // 0.500 ms per thumbnail.
        std::printf("per thumbnail: memory %.2f us, disk %.3f ms, server %.3f ms, read + decode %.3f ms\n",
                    at("load_1000_from_memory") / itemCount * 1e6, disk / itemCount * 1e3,
                    at("load_1000_from_server") / itemCount * 1e3, plain / itemCount * 1e3);
        std::printf("memory / disk:           %.6f (goal <= 0.01)\n", at("load_1000_from_memory") / disk);
        std::printf("disk / (read + decode):  %.3f (goal <= 1.3)\n", disk / plain);
    }
    // Runs whatever the benchmark filter, and last, so its allocations don't disturb the timed
    // passes. Missed goals show only in the printed text, not in the exit code.
    budgetsHeld();
    return 0;
}
