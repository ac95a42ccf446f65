// Detailed metadata read from an original in byte ranges over loopback TLS (each range on a
// fresh session, so a handshake per read), against a full GET of the same original; and a
// metadata cache hit against a round trip to the metadata endpoint. Uses the real samples of
// ../shared/fixtures/livephoto-real when present, else recipe-made originals.
// Goals (printed with each ratio): ranges / full GET ≤ 0.5 for originals of 1 MiB or more;
// cache hit / endpoint round trip ≤ 0.1.
#include "media-cache/ZorvaneMediaMetadataReader.hpp"
#include "media-cache/ZorvaneMetadataRangeTransport.hpp"
#include "media-cache/ZorvaneShareMetadataCache.hpp"
#include "media-cache/ZorvaneShareMetadataEndpoint.hpp"
#include "support/HttpsTestServer.hpp"
#include "support/LivePhotoFixtures.hpp"
#include "support/TemporaryDirectory.hpp"
#include "support/ZorvaneMetadataMediaRoute.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace kestrune;
using namespace kestrune::testing;
namespace fs = std::filesystem;
using Kind = ZorvaneMediaMetadataReader::Kind;
using Clock = std::chrono::steady_clock;

// The whole original is kept in memory. Its size serves as the total length that the range reads
// are given.
struct Original {
    std::string name;
    Kind kind;
    std::string bytes;
};

// Returns either the real samples or the two recipes, never a mix. The names become both the route
// names and part of the benchmark names, so they must be distinct.
std::vector<Original> originals() {
    std::vector<Original> list;
    if (const auto folder = sharedFixtures("livephoto-real")) {
        const std::pair<const char*, Kind> files[] = {
            {"et-Canon.jpg", Kind::image},      {"oxp-51F2BEF7-431A-4D31-8AC1-3284A57826AE.jpeg", Kind::image},
            {"oxp-IMG_3582.HEIC", Kind::image}, {"pg-IMG_7943.HEIC", Kind::image},
            {"oxp-IMG_3582.mov", Kind::movie},  {"oxp-IMG_4394.mov", Kind::movie},
            {"mde-with-gps.mov", Kind::movie},
        };
        for (const auto& [file, kind] : files) {
            const auto bytes = readFile(*folder / file);
            list.push_back({file, kind, std::string(bytes.begin(), bytes.end())});
        }
        return list;
    }
    StillRecipe still;
    still.model = "iPhone";
    // 3 MiB of picture data here and 4 MiB of media below put both recipes over the 1 MiB limit,
    // so the goal for large originals applies to them.
    still.pictureBytes = 3 << 20;
    const auto photo = jpegStill(still);
    MovieRecipe movie;
    movie.items = {{"com.apple.quicktime.make", std::string("Apple")}};
    movie.movieHeaderDuration = 1200;
    movie.mediaBytes = 4 << 20;
    const auto clip = quickTimeMovie(movie);
    list.push_back({"recipe.jpg", Kind::image, std::string(photo.begin(), photo.end())});
    list.push_back({"recipe.mov", Kind::movie, std::string(clip.begin(), clip.end())});
    return list;
}

// The files are loaded before the constructor body registers them with the route. The list must
// not change afterwards, because the benchmarks keep pointers to its elements.
struct Setup {
    HttpsTestServer server;
    ZorvaneMetadataMediaRoute route{server};
    std::vector<Original> files = originals();
    Setup() {
        for (const auto& file : files) route.setOriginal(file.name, file.bytes);
        // Answers for whatever id is in the path and echoes it back, always with the same ready
        // metadata. The endpoint time thus holds no extraction work.
        server.route("GET", "/api/items/([^/]+)/metadata", [](const TestRequest& request, TestResponse& response) {
            response.setJson({{"version", 1},
                              {"status", "ready"},
                              {"cached", true},
                              {"item_id", request.captures.at(0)},
                              {"metadata", {{"camera_make", "Apple"}, {"camera_model", "iPhone"}, {"pixel_width", 4032}}}});
        });
    }
};

// The instance is never deleted, so the server and the originals stay valid until the process
// ends, whatever the order in which other statics are destroyed.
Setup& setup() {
    static Setup* instance = new Setup();
    return *instance;
}

struct RangeRead {
    ZorvaneMediaMetadata metadata;
    int reads = 0;
};

// The reader decides which ranges it needs and asks for them through the callback, which counts
// each request and fetches it over the network. The number of reads therefore depends on the
// layout of the file.
RangeRead readInRanges(const Original& file) {
    auto& s = setup();
    const Url url = s.route.mediaURL(file.name);
    const auto total = static_cast<std::int64_t>(file.bytes.size());
    RangeRead result;
    result.metadata = ZorvaneMediaMetadataReader::read(file.kind, total, [&](std::int64_t offset, std::int64_t length) {
        ++result.reads;
        return ZorvaneMetadataRangeTransport::read(url, offset, length, total, s.server.sessionConfiguration());
    });
    return result;
}

std::size_t fullGet(const Original& file) {
    auto& s = setup();
    // A new session for each call, so the full GET pays for a handshake as well. Reusing one would
    // favour it over the range reads.
    HttpSession session(s.server.sessionConfiguration());
    HttpRequest request("GET", s.route.mediaURL(file.name));
    return session.send(request).body.size();
}

// Fetches and interprets one answer, again on a session of its own, so the handshake is part of
// the round trip. The id in the path and the one given to the interpreter must agree.
ZorvaneMediaMetadata endpointRoundTrip() {
    auto& s = setup();
    HttpSession session(s.server.sessionConfiguration());
    HttpRequest request("GET", s.server.url("/api/items/i1/metadata"));
    const auto answer = session.send(request);
    // The view points into the body of the answer without copying it, so the answer has to outlive
    // this call.
    return ZorvaneShareMetadataEndpoint::interpretAnswer(
        "i1", answer.status, answer.headers.value("Retry-After"),
        std::string_view(reinterpret_cast<const char*>(answer.body.data()), answer.body.size()));
}

// Sorts the times and takes the middle one, so a single slow run has no effect: of 7 runs it is
// the fourth fastest. An even count gives the upper of the two middle values, and the count must
// be at least 1.
template <class F>
double medianSeconds(int runs, F&& body) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        body();
        times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void BM_RangesPerRecord(benchmark::State& state, const Original* file) {
    RangeRead last;
    for (auto _ : state) last = readInRanges(*file);
    // The counters come from the last iteration. Set beside originalBytes, this shows how much of
    // the file the reader could leave alone.
    state.counters["bytesRequested"] = static_cast<double>(last.metadata.bytesRead);
    state.counters["reads"] = last.reads;
    state.counters["originalBytes"] = static_cast<double>(file->bytes.size());
}

void BM_FullGet(benchmark::State& state, const Original* file) {
    for (auto _ : state) benchmark::DoNotOptimize(fullGet(*file));
}

void BM_EndpointRoundTrip(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(endpointRoundTrip());
}

void BM_CacheHit(benchmark::State& state) {
    RedirectedRoots roots;
    ZorvaneShareMetadataCache cache(roots.root() / "metadata");
    const ZorvaneShareMetadataCacheKey key{"acct-1", "i1", "server-v2|1|2|0|0|IMG_1.HEIC|image/heic"};
    // Stored before the loop, so that the lookups are hits. The fallback below makes a real round
    // trip, so a miss would show as a much longer time instead of an error.
    cache.store(endpointRoundTrip(), key);
    for (auto _ : state) benchmark::DoNotOptimize(cache.metadata(key, 1, [] { return endpointRoundTrip(); }));
}

}  // namespace

int main(int argc, char** argv) {
    auto& s = setup();
    // The loop must go by reference: the addresses passed on are used only when the benchmarks
    // run, after it has ended. They point into the list held by setup(), which outlives them.
    for (const auto& file : s.files) {
        benchmark::RegisterBenchmark(("ranges/" + file.name).c_str(), BM_RangesPerRecord, &file)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("fullGet/" + file.name).c_str(), BM_FullGet, &file)->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("endpointRoundTrip", BM_EndpointRoundTrip)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("cacheHit", BM_CacheHit)->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    // Ratios from one pass of their own, medians of several runs.
    std::printf("\n%-48s %10s %6s %10s %10s %7s\n", "original", "bytes", "reads", "ranges ms", "full ms", "ratio");
    for (const auto& file : s.files) {
        // Keeps the result of the last of the seven runs, for the byte and read columns.
        RangeRead read;
        const double ranges = medianSeconds(7, [&] { read = readInRanges(file); });
        const double full = medianSeconds(7, [&] { fullGet(file); });
        // 1,048,576 bytes or more. Smaller originals get their ratio printed without a verdict.
        const bool large = file.bytes.size() >= (1u << 20);
        // The bytes column is what the range reads asked for, not the size of the original. With 4
        // ms for the ranges and 10 ms for the full GET, the ratio is 0.400 and the goal is met.
        std::printf("%-48s %10lld %6d %10.2f %10.2f %7.3f%s\n", file.name.c_str(),
                    static_cast<long long>(read.metadata.bytesRead), read.reads, ranges * 1e3, full * 1e3, ranges / full,
                    large ? (ranges / full <= 0.5 ? "  (goal <= 0.5 met)" : "  (goal <= 0.5 MISSED)") : "");
    }
    RedirectedRoots roots;
    ZorvaneShareMetadataCache cache(roots.root() / "metadata");
    const ZorvaneShareMetadataCacheKey key{"acct-1", "i1", "r"};
    cache.store(endpointRoundTrip(), key);
    // Measures the lookup with the same fallback as BM_CacheHit, against a fresh cache that was
    // filled just above. A hit of 50 us against a trip of 2,000 us gives 0.0250.
    const double hit = medianSeconds(101, [&] { cache.metadata(key, 1, [] { return endpointRoundTrip(); }); });
    const double trip = medianSeconds(21, [] { endpointRoundTrip(); });
    std::printf("\ncache hit %.1f us, endpoint round trip %.1f us, ratio %.4f (goal <= 0.1 %s)\n", hit * 1e6, trip * 1e6,
                hit / trip, hit / trip <= 0.1 ? "met" : "MISSED");
    benchmark::Shutdown();
    // The exit code is 0 even when a goal is missed, so the verdicts have to be read from the
    // output.
    return 0;
}
