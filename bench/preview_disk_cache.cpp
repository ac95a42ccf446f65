// The preview disk cache against the machine's own bound, measured in one run:
//   a file hit (memory tier empty)  vs. a plain open/read/close of the same files (goal <= 1.5),
//                                   and vs. such reads whose buffers are kept as the memory tier
//                                   keeps its entries (the bytes land in memory out of cache),
//   a memory hit                    vs. a file hit (goal <= 0.05),
//   a store (encode, atomic durable write, index, limits),
// then a forced index load of 4,000 files (goal <= 50 ms), and 2,000 stores into a 64 MiB budget,
// checking after every store that the files on disk stay within the budget plus one entry, with
// the store cost before and after eviction starts. Entries are about 70 KB. Files live in a
// fresh folder under the cache root and are removed at the end.
#include "media-cache/ZorvaneSharePreviewCache.hpp"
#include "platform/crypto/Uuid.hpp"
#include "platform/files/DirectoryRoots.hpp"
#include "platform/files/SafeFile.hpp"

#include "support/BestOfRuns.hpp"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace kestrune;
using namespace kestrune::bench;

namespace {

constexpr std::size_t kEntries = 1000;
constexpr std::size_t kEntryBytes = 70 * 1024;

struct Fixture {
    fs::path root;
    fs::path warmDirectory;
    std::vector<ZorvaneSharePreviewCacheKey> keys;
    std::vector<fs::path> files;
    std::vector<std::uint8_t> preview;
};

Fixture& fixture() {
    static Fixture shared;
    return shared;
}

ZorvaneSharePreviewCacheKey keyFor(std::size_t index, const char* prefix = "thumbnail:") {
    return {"bench-account", prefix + std::to_string(index), "v1-r1-s" + std::to_string(kEntryBytes)};
}

std::vector<std::uint8_t> noise(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(size);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
    return bytes;
}

ZorvaneSharePreviewCache::Loader failingLoader() {
    return []() -> ZorvaneSharePreviewCache::Bytes { throw std::runtime_error("the preview was not cached"); };
}

void BM_MemoryHit(benchmark::State& state) {
    Fixture& f = fixture();
    ZorvaneSharePreviewCache cache(f.warmDirectory, ZorvaneSharePreviewCache::Limits::standard());
    // The 16 MiB memory tier holds about 200 entries of this size; cycle within those.
    const std::size_t resident = 100;
    for (std::size_t i = 0; i < resident; ++i) cache.data(f.keys[i], 1, failingLoader());
    std::size_t next = 0;
    for (auto _ : state) {
        auto bytes = cache.data(f.keys[next], 1, failingLoader());
        benchmark::DoNotOptimize(bytes->data());
        next = (next + 1) % resident;
    }
}

void BM_FileHit(benchmark::State& state) {
    Fixture& f = fixture();
    // The 16 MiB memory tier holds about 200 of the 1,000 entries, and they are asked for in turn:
    // each is gone from memory by its next turn, so every hit is read from its file and then
    // admitted to memory, as in use.
    ZorvaneSharePreviewCache cache(f.warmDirectory, ZorvaneSharePreviewCache::Limits::standard());
    cache.loadIndex(false);
    std::size_t next = 0;
    for (auto _ : state) {
        auto bytes = cache.data(f.keys[next], 1, failingLoader());
        benchmark::DoNotOptimize(bytes->data());
        next = (next + 1) % kEntries;
    }
}

// The plain read a hit is held against: open, size, read the whole file, close.
std::vector<std::uint8_t> readWhole(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    ::fstat(fd, &info);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (count <= 0) break;
        done += static_cast<std::size_t>(count);
    }
    ::close(fd);
    return bytes;
}

void BM_PlainRead(benchmark::State& state) {
    Fixture& f = fixture();
    std::size_t next = 0;
    for (auto _ : state) {
        const std::vector<std::uint8_t> bytes = readWhole(f.files[next]);
        benchmark::DoNotOptimize(bytes.data());
        next = (next + 1) % kEntries;
    }
}

// The same plain read, each buffer kept as long as the 16 MiB memory tier keeps an entry of this
// size: the bytes then land in memory that is not in the processor's caches, as a hit's do.
void BM_PlainReadKept(benchmark::State& state) {
    Fixture& f = fixture();
    const std::size_t kept = ZorvaneSharePreviewCache::Limits::standard().memoryBytes / kEntryBytes;
    std::deque<std::vector<std::uint8_t>> buffers;
    std::size_t next = 0;
    for (auto _ : state) {
        std::vector<std::uint8_t> bytes = readWhole(f.files[next]);
        benchmark::DoNotOptimize(bytes.data());
        buffers.push_back(std::move(bytes));
        if (buffers.size() > kept) buffers.pop_front();
        next = (next + 1) % kEntries;
    }
}

void BM_Store(benchmark::State& state) {
    Fixture& f = fixture();
    const fs::path directory = f.root / "stores";
    ZorvaneSharePreviewCache cache(directory, ZorvaneSharePreviewCache::Limits::standard());
    std::size_t next = 0;
    for (auto _ : state) {
        auto bytes = cache.data(keyFor(next++, "presentation:"), 1, [&] { return f.preview; });
        benchmark::DoNotOptimize(bytes->data());
    }
    cache.clear();
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::int64_t bytesOnDisk(const fs::path& directory) {
    std::int64_t total = 0;
    for (const auto& entry : fs::directory_iterator(directory)) {
        if (entry.path().extension() == ".preview") total += static_cast<std::int64_t>(entry.file_size());
    }
    return total;
}

void measureIndexLoad(Fixture& f) {
    const fs::path directory = f.root / "index";
    {
        ZorvaneSharePreviewCache cache(directory, ZorvaneSharePreviewCache::Limits::standard());
        // Small entries: the listing cost does not depend on their size.
        for (std::size_t i = 0; i < 4000; ++i) cache.data(keyFor(i), 1, [] { return std::vector<std::uint8_t>(64, 1); });
    }
    ZorvaneSharePreviewCache cache(directory, ZorvaneSharePreviewCache::Limits::standard());
    double best = 1e9;
    for (int run = 0; run < 5; ++run) {
        const auto start = std::chrono::steady_clock::now();
        cache.loadIndex(true);
        best = std::min(best, millisecondsSince(start));
    }
    std::printf("loadIndex(force) of 4,000 files  %.1f ms (goal <= 50 ms)\n", best);
}

void measureEviction(Fixture& f) {
    const fs::path directory = f.root / "budget";
    auto limits = ZorvaneSharePreviewCache::Limits::standard();
    limits.diskBytes = 64 * 1024 * 1024;
    ZorvaneSharePreviewCache cache(directory, limits);
    std::int64_t entryFile = 0;
    std::int64_t worstExcess = 0;
    double withoutEviction = 0, withEviction = 0;
    int storesWithout = 0, storesWith = 0;
    for (std::size_t i = 0; i < 2000; ++i) {
        const std::int64_t before = cache.indexedBytes();
        const auto start = std::chrono::steady_clock::now();
        cache.data(keyFor(i, "presentation:"), 1, [&] { return f.preview; });
        const double elapsed = millisecondsSince(start);
        if (entryFile == 0) entryFile = bytesOnDisk(directory);
        if (before + entryFile > limits.diskBytes) {
            withEviction += elapsed;
            ++storesWith;
        } else {
            withoutEviction += elapsed;
            ++storesWithout;
        }
        worstExcess = std::max(worstExcess, bytesOnDisk(directory) - limits.diskBytes);
    }
    std::printf("2,000 stores into 64 MiB: entry file %lld bytes, most bytes over the budget after a store %lld "
                "(allowed: one entry, %lld)%s\n",
                static_cast<long long>(entryFile), static_cast<long long>(std::max<std::int64_t>(worstExcess, 0)),
                static_cast<long long>(entryFile), worstExcess <= entryFile ? "" : "  EXCEEDED");
    std::printf("store without eviction  %.3f ms (%d stores)\n", storesWithout ? withoutEviction / storesWithout : 0.0,
                storesWithout);
    std::printf("store with eviction     %.3f ms (%d stores)\n", storesWith ? withEviction / storesWith : 0.0,
                storesWith);
}

}  // namespace

int main(int argc, char** argv) {
    Fixture& f = fixture();
    f.root = DirectoryRoots::shared().cacheHome() / ("kestrune-bench-preview-" + Uuid::random().toString());
    createPrivateDirectories(f.root);
    f.warmDirectory = f.root / "warm";
    f.preview = noise(kEntryBytes, 7);
    {
        ZorvaneSharePreviewCache cache(f.warmDirectory, ZorvaneSharePreviewCache::Limits::standard());
        for (std::size_t i = 0; i < kEntries; ++i) {
            f.keys.push_back(keyFor(i));
            cache.data(f.keys.back(), 1, [&] { return noise(kEntryBytes, static_cast<unsigned>(i)); });
            const auto [group, identifier] = ZorvaneSharePreviewCache::storageNames(f.keys.back());
            f.files.push_back(f.warmDirectory / ZorvaneSharePreviewCache::fileName(group, identifier));
        }
    }

    benchmark::RegisterBenchmark("memory_hit", BM_MemoryHit)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(3);
    benchmark::RegisterBenchmark("file_hit", BM_FileHit)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(3);
    benchmark::RegisterBenchmark("plain_read", BM_PlainRead)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(3);
    benchmark::RegisterBenchmark("plain_read_kept", BM_PlainReadKept)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(3);
    benchmark::RegisterBenchmark("store", BM_Store)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(300)->Repetitions(3);
    const std::map<std::string, double> seconds = runInterleaved(argc, argv);

    auto micros = [&](const char* name) {
        const auto found = seconds.find(name);
        return found == seconds.end() ? 0.0 : found->second * 1e6;
    };
    std::printf("\nentries %zu of %zu bytes\n", kEntries, kEntryBytes);
    for (const char* name : {"memory_hit", "file_hit", "plain_read", "plain_read_kept", "store"}) {
        std::printf("%-11s %10.2f us\n", name, micros(name));
    }
    if (micros("plain_read") > 0 && micros("file_hit") > 0) {
        std::printf("file hit / plain read    %.3f (goal <= 1.5)\n", micros("file_hit") / micros("plain_read"));
        std::printf("memory hit / file hit    %.4f (goal <= 0.05)\n", micros("memory_hit") / micros("file_hit"));
        std::printf("file hit / plain read into kept buffers  %.3f\n", micros("file_hit") / micros("plain_read_kept"));
    }
    std::printf("%s\n", loadAverageText().c_str());
    measureIndexLoad(f);
    measureEviction(f);

    std::error_code ignored;
    fs::remove_all(f.root, ignored);
    return 0;
}
