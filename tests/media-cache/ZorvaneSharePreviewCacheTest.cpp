/*
 * Drives the preview cache through its memory and file tiers, in a temporary folder and on a clock
 * that the tests set. A test asks for a key with a session revision and a loader, then judges by
 * the bytes returned, the number of times the loader ran and the files in the folder. The
 * concurrency tests hold loaders at a gate and wait until the expected callers or loads are there
 * before they cancel or release, since the outcome depends on that order.
 */
#include "media-cache/ZorvaneSharePreviewCache.hpp"
#include "media-cache/ZorvaneSharePreviewCacheEntry.hpp"
#include "media-cache/ZorvaneSharePreviewFileFacts.hpp"

#include "platform/concurrency/CancellationError.hpp"
#include "platform/concurrency/Task.hpp"
#include "platform/concurrency/TaskContext.hpp"
#include "platform/crypto/Uuid.hpp"

#include "support/FifoHangGuard.hpp"
#include "support/FileModes.hpp"
#include "support/HangGuard.hpp"
#include "support/TemporaryDirectory.hpp"
#include "support/TestGate.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using Bytes = ZorvaneSharePreviewCache::Bytes;
using Key = ZorvaneSharePreviewCacheKey;
using Limits = ZorvaneSharePreviewCache::Limits;

// Another item gives another group; another revision of the same item stays in the group and so
// replaces what was stored.
Key thumbnailKey(const std::string& item, const std::string& revision = "v1-r1-s1") {
    return {"acct", "thumbnail:" + item, revision};
}

// Polls for states that offer nothing to wait on, such as the number of waiting callers. The
// deadline turns a condition that does not come true into a failed assertion instead of a hanging
// test.
bool waitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + testing::kHangGuard;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Looks at the path itself and does not follow a link. The fixture's clock starts at a whole
// second, which a double holds exactly, so the tests can compare these values for equality.
double modificationSeconds(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
}

// Counts its calls and answers with fixed bytes.
struct CountingLoader {
    Bytes bytes;
    // Shared between this object and the loaders it hands out, so a loader outlives a temporary
    // CountingLoader and calls through several loaders add up to one count.
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);

    ZorvaneSharePreviewCache::Loader operator()() const {
        return [bytes = bytes, calls = calls] {
            ++*calls;
            return bytes;
        };
    }
};

class ZorvaneSharePreviewCacheTest : public ::testing::Test {
protected:
    // File birth times are real, so the test's dates start at the real present.
    std::atomic<double> nowSeconds{std::floor(Date::now().secondsSince1970)};
    testing::TemporaryDirectory temporary;
    // Initialised from `temporary`, so it has to be declared after it. Neither "caches" nor the
    // folder below it exists yet, which leaves it to the cache to create both.
    fs::path directory = temporary.path() / "caches" / "ZorvaneSharePreviewCache-v3";

    // Small enough to reach with little data: an entry holds at most 1000 bytes and lives for
    // 2'592'000 seconds, which is 30 days.
    static Limits smallLimits() { return Limits{1'000'000, 100'000, 1000, 2'592'000}; }

    // The cache calls back into the fixture for the time and so must not outlive it. The time is
    // atomic, as the call may come from another thread than the one that moves it.
    std::unique_ptr<ZorvaneSharePreviewCache> makeCache(Limits limits = smallLimits()) {
        return std::make_unique<ZorvaneSharePreviewCache>(directory, limits, [this] { return now(); });
    }
    Date now() const { return Date{nowSeconds.load()}; }
    void advance(double seconds) { nowSeconds = nowSeconds.load() + seconds; }

    fs::path fileOf(const Key& key) const {
        const auto [group, identifier] = ZorvaneSharePreviewCache::storageNames(key);
        return directory / ZorvaneSharePreviewCache::fileName(group, identifier);
    }
    std::set<fs::path> previewFiles() const {
        std::set<fs::path> files;
        // With an error code the iterator over a missing folder is simply empty, so a test can ask
        // before the cache has created the folder and after it was cleared.
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(directory, error)) {
            if (entry.path().extension() == ".preview") files.insert(entry.path());
        }
        return files;
    }
    // A file the cache would accept for `key` if `created` is a valid date. The tests that plant
    // files start from it and spoil one thing, so that a miss has one cause.
    Bytes entryFileBytes(const Key& key, Date created, const Bytes& data) const {
        const auto [group, identifier] = ZorvaneSharePreviewCache::storageNames(key);
        return *ZorvaneSharePreviewCacheEntry{identifier, group, created, created, data}.encode();
    }
};

TEST_F(ZorvaneSharePreviewCacheTest, EntriesArePrivateBinaryPropertyListsThatSurviveARestart) {
    const Key key = thumbnailKey("a");
    const Bytes preview = testing::patternBytes(500, 1);
    CountingLoader loader{preview};
    {
        // The cache is destroyed at the end of this block, so the file is what the checks below
        // have to go by.
        auto cache = makeCache();
        EXPECT_EQ(*cache->data(key, 1, loader()), preview);
    }
    const fs::path file = fileOf(key);
    const Bytes stored = testing::readFile(file);
    ASSERT_GE(stored.size(), 8u);
    EXPECT_EQ(std::string(stored.begin(), stored.begin() + 8), "bplist00");
    const auto entry = ZorvaneSharePreviewCacheEntry::decode(stored);
    ASSERT_TRUE(entry);
    const auto [group, identifier] = ZorvaneSharePreviewCache::storageNames(key);
    EXPECT_EQ(entry->group, group);
    EXPECT_EQ(entry->identifier, identifier);
    EXPECT_EQ(entry->createdAt, now());
    EXPECT_EQ(entry->accessedAt, now());
    EXPECT_EQ(entry->data, preview);
    // The file's modification date carries the access date. A new instance takes the order of use
    // from it, as the eviction test after a restart shows.
    EXPECT_EQ(modificationSeconds(file), now().secondsSince1970);

    EXPECT_EQ(testing::modeOf(directory), 0700u);
    EXPECT_EQ(testing::modeOf(file), 0600u);
    const std::string tag = [&] {
        const Bytes bytes = testing::readFile(directory / "CACHEDIR.TAG");
        return std::string(bytes.begin(), bytes.end());
    }();
    // The signature is fixed by the cache directory tagging convention, by which backup tools
    // recognise folders they can leave out.
    EXPECT_TRUE(tag.starts_with("Signature: 8a477f597d28d172789f06886806bc55")) << tag;

    // The tag is written when missing, not with every entry.
    testing::writeFile(directory / "CACHEDIR.TAG", std::string("Signature: 8a477f597d28d172789f06886806bc55\nkept"));
    auto cache = makeCache();
    // Session revision 2 finds what was stored under 1: it keeps running loads apart but is no
    // part of the stored name.
    EXPECT_EQ(*cache->data(key, 2, loader()), preview);
    EXPECT_EQ(*loader.calls, 1) << "a new instance reads the file";
    *cache->data(thumbnailKey("b"), 2, CountingLoader{testing::patternBytes(10, 2)}());
    const Bytes kept = testing::readFile(directory / "CACHEDIR.TAG");
    EXPECT_TRUE(std::string(kept.begin(), kept.end()).ends_with("kept"));
}

// The entry file of {"acct", "thumbnail:old", "v1-r1-s1"} as the cache wrote it before its
// reader was its own: created 1,765,000,000.25 and accessed 60.25 s later, five bytes of data.
const Bytes kEarlierEntryFile = {
    0x62, 0x70, 0x6c, 0x69, 0x73, 0x74, 0x30, 0x30, 0xd5, 0x01, 0x03, 0x05, 0x07, 0x09,
    0x02, 0x04, 0x06, 0x08, 0x0a, 0x5a, 0x69, 0x64, 0x65, 0x6e, 0x74, 0x69, 0x66, 0x69,
    0x65, 0x72, 0x5f, 0x10, 0x40, 0x66, 0x61, 0x33, 0x38, 0x31, 0x35, 0x39, 0x61, 0x33,
    0x61, 0x63, 0x36, 0x66, 0x62, 0x62, 0x31, 0x33, 0x33, 0x62, 0x39, 0x66, 0x34, 0x66,
    0x34, 0x34, 0x31, 0x37, 0x61, 0x38, 0x35, 0x33, 0x66, 0x66, 0x62, 0x30, 0x32, 0x63,
    0x66, 0x36, 0x63, 0x38, 0x34, 0x33, 0x36, 0x37, 0x35, 0x63, 0x63, 0x65, 0x63, 0x62,
    0x31, 0x63, 0x30, 0x34, 0x65, 0x61, 0x64, 0x31, 0x30, 0x38, 0x65, 0x34, 0x31, 0x55,
    0x67, 0x72, 0x6f, 0x75, 0x70, 0x5f, 0x10, 0x40, 0x66, 0x66, 0x64, 0x32, 0x65, 0x34,
    0x34, 0x32, 0x65, 0x61, 0x38, 0x63, 0x33, 0x62, 0x36, 0x30, 0x39, 0x33, 0x63, 0x33,
    0x64, 0x66, 0x64, 0x63, 0x61, 0x36, 0x61, 0x66, 0x66, 0x39, 0x65, 0x31, 0x38, 0x62,
    0x64, 0x33, 0x31, 0x36, 0x32, 0x65, 0x38, 0x65, 0x36, 0x38, 0x61, 0x32, 0x30, 0x38,
    0x31, 0x63, 0x34, 0x61, 0x64, 0x37, 0x62, 0x33, 0x34, 0x36, 0x30, 0x64, 0x38, 0x37,
    0x34, 0x33, 0x59, 0x63, 0x72, 0x65, 0x61, 0x74, 0x65, 0x64, 0x41, 0x74, 0x33, 0x41,
    0xc7, 0x71, 0xfd, 0x60, 0x20, 0x00, 0x00, 0x5a, 0x61, 0x63, 0x63, 0x65, 0x73, 0x73,
    0x65, 0x64, 0x41, 0x74, 0x33, 0x41, 0xc7, 0x71, 0xfd, 0x7e, 0x40, 0x00, 0x00, 0x54,
    0x64, 0x61, 0x74, 0x61, 0x45, 0xff, 0xd8, 0xff, 0xe0, 0x01, 0x08, 0x13, 0x1e, 0x61,
    0x67, 0xaa, 0xb4, 0xbd, 0xc8, 0xd1, 0xd6, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
    0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0b, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xdc,
};

TEST_F(ZorvaneSharePreviewCacheTest, AnEntryFileWrittenByEarlierVersionsIsStillAHit) {
    const Key key{"acct", "thumbnail:old", "v1-r1-s1"};
    const Bytes preview = {0xFF, 0xD8, 0xFF, 0xE0, 0x01};
    const auto [group, identifier] = ZorvaneSharePreviewCache::storageNames(key);
    const auto entry = ZorvaneSharePreviewCacheEntry::decode(kEarlierEntryFile);
    ASSERT_TRUE(entry);
    EXPECT_EQ(*entry, (ZorvaneSharePreviewCacheEntry{identifier, group, Date{1'765'000'000.25}, Date{1'765'000'060.5},
                                                     preview}));

    // Sets the clock 99.75 seconds after the creation date in the file. Against the present, a
    // fixed date would in time pass the maximum age and the entry would count as expired.
    nowSeconds = 1'765'000'100.0;
    fs::create_directories(directory);
    testing::writeFile(fileOf(key), kEarlierEntryFile);
    auto cache = makeCache();
    CountingLoader loader{testing::patternBytes(10, 1)};
    EXPECT_EQ(*cache->data(key, 1, loader()), preview);
    EXPECT_EQ(*loader.calls, 0);
    // Read from the file, it is a memory hit from then on.
    fs::remove(fileOf(key));
    // The file is gone and the loader still has not run, so memory is the one place left for the
    // bytes to come from.
    EXPECT_EQ(*cache->data(key, 1, loader()), preview);
    EXPECT_EQ(*loader.calls, 0);
}

TEST_F(ZorvaneSharePreviewCacheTest, ANewRevisionRemovesTheOldOneAndKeepsTheOtherKind) {
    auto cache = makeCache();
    // The two thumbnail keys differ only in their revision and share a group, while the
    // presentation has a group of its own. Storing the second revision therefore replaces the
    // first and leaves the presentation alone.
    const Key thumbnailR1{"acct", "thumbnail:x", "v1-r1-s5"};
    const Key thumbnailR2{"acct", "thumbnail:x", "v1-r2-s5"};
    const Key presentation{"acct", "presentation:x", "v3-r1-s5"};
    CountingLoader first{testing::patternBytes(100, 1)};
    *cache->data(thumbnailR1, 1, first());
    *cache->data(presentation, 1, CountingLoader{testing::patternBytes(100, 2)}());
    *cache->data(thumbnailR2, 1, CountingLoader{testing::patternBytes(100, 3)}());

    EXPECT_EQ(previewFiles(), (std::set<fs::path>{fileOf(thumbnailR2), fileOf(presentation)}));
    // The old revision left the memory tier in the same step.
    *cache->data(thumbnailR1, 1, first());
    // Once at the start and once now. A count of 1 would mean that memory still served a revision
    // whose file had been removed.
    EXPECT_EQ(*first.calls, 2);
}

TEST_F(ZorvaneSharePreviewCacheTest, AccessTimesReachTheFileAtMostOnceAMinute) {
    auto cache = makeCache();
    const Key key = thumbnailKey("a");
    CountingLoader loader{testing::patternBytes(100, 1)};
    const double stored = now().secondsSince1970;
    *cache->data(key, 1, loader());

    struct Step {
        double after;     // seconds since the store
        double modified;  // seconds since the store, as the file then says
    };
    // The minute counts from the last time written, not from the last use. The hit at 59 writes
    // nothing and the one at 60 does; 119 is again 59 seconds after a write and is skipped, and
    // 120 is written. Without the limit a busy grid of thumbnails would write to disk with each
    // hit.
    for (const Step step : {Step{59, 0}, Step{60, 60}, Step{119, 60}, Step{120, 120}}) {
        nowSeconds = stored + step.after;
        *cache->data(key, 1, loader());
        EXPECT_EQ(modificationSeconds(fileOf(key)), stored + step.modified) << "touch at +" << step.after;
    }
    // Also for hits from the file, with the memory tier emptied.
    cache->removeAllFromMemory();
    nowSeconds = stored + 180;
    *cache->data(key, 1, loader());
    // The access is written for a hit on the file too; the loader's count of 1 shows that it was a
    // hit and not a new load.
    EXPECT_EQ(modificationSeconds(fileOf(key)), stored + 180);
    EXPECT_EQ(*loader.calls, 1);
}

TEST_F(ZorvaneSharePreviewCacheTest, LeastRecentlyUsedOrderFollowsModificationDatesAfterARestart) {
    const Key a = thumbnailKey("a"), b = thumbnailKey("b"), c = thumbnailKey("c"), d = thumbnailKey("d"),
              e = thumbnailKey("e");
    const double start = now().secondsSince1970;
    std::int64_t fileSize = 0;
    {
        auto cache = makeCache();
        for (const Key& key : {a, b, c}) {
            *cache->data(key, 1, CountingLoader{testing::patternBytes(400, 1)}());
            advance(1);
        }
        // Measured and not computed, because names, dates and the format's own tables come on top
        // of the 400 bytes of data. The files are the same size, as the names have a fixed length.
        fileSize = static_cast<std::int64_t>(fs::file_size(fileOf(a)));
        // Stored a, b, c; used c, then a, then b.
        nowSeconds = start + 100;
        *cache->data(a, 1, CountingLoader{}());
        nowSeconds = start + 200;
        *cache->data(b, 1, CountingLoader{}());
    }
    Limits limits = smallLimits();
    // Room for three files and a half, so the fourth and the fifth file each push one out. By
    // modification date c is the oldest at +2 seconds, then a at +100 and b at +200. Storing d
    // removes c, and storing e removes a.
    limits.diskBytes = 3 * fileSize + fileSize / 2;
    // A new instance has seen none of these uses and can know the order only from the files.
    auto cache = makeCache(limits);
    nowSeconds = start + 300;
    *cache->data(d, 1, CountingLoader{testing::patternBytes(400, 2)}());
    EXPECT_EQ(previewFiles(), (std::set<fs::path>{fileOf(a), fileOf(b), fileOf(d)}));
    *cache->data(e, 1, CountingLoader{testing::patternBytes(400, 3)}());
    EXPECT_EQ(previewFiles(), (std::set<fs::path>{fileOf(b), fileOf(d), fileOf(e)}));
}

TEST_F(ZorvaneSharePreviewCacheTest, EvictionOneByteOverTheBudgetRemovesOnlyTheLeastRecentlyUsedFile) {
    const Key a = thumbnailKey("a"), b = thumbnailKey("b"), c = thumbnailKey("c");
    std::int64_t fileSize = 0;
    {
        auto probe = makeCache();
        *probe->data(a, 1, CountingLoader{testing::patternBytes(400, 1)}());
        fileSize = static_cast<std::int64_t>(fs::file_size(fileOf(a)));
        // Leaves the folder empty, so the probe's file does not count against the small budget
        // below.
        probe->clear();
    }
    Limits limits = smallLimits();
    // Three files miss the budget by a single byte. Two fit, so storing c has to remove a and
    // nothing more.
    limits.diskBytes = 3 * fileSize - 1;
    auto cache = makeCache(limits);
    for (const Key& key : {a, b, c}) {
        *cache->data(key, 1, CountingLoader{testing::patternBytes(400, 1)}());
        advance(1);
    }
    EXPECT_EQ(previewFiles(), (std::set<fs::path>{fileOf(b), fileOf(c)}));
    // The running total must follow the removal, or later stores would evict against a wrong sum.
    EXPECT_EQ(cache->indexedBytes(), 2 * fileSize);
}

TEST_F(ZorvaneSharePreviewCacheTest, TheSweepRemovesFilesLargerThanAnEntryCanBeAndExpiredOnes) {
    fs::create_directories(directory);
    const std::string group(64, 'a');
    const fs::path fits = directory / (group + "-" + std::string(64, 'b') + ".preview");
    // Both names have the form group, dash, identifier, with 64 characters each. The groups differ
    // in their last letter, so neither file can be taken for an older revision of the other, and
    // size alone decides.
    const fs::path tooLarge = directory / (group.substr(0, 63) + "c-" + std::string(64, 'd') + ".preview");
    testing::writeFile(fits, std::string());
    testing::writeFile(tooLarge, std::string());
    // The larger size that passes is 8 MiB plus 4096 bytes; the planted oversized entry further
    // down allows the same 4096 on top of its entry limit. Resizing gives the files their length
    // without writing data.
    fs::resize_file(fits, 8'392'704);
    fs::resize_file(tooLarge, 8'392'705);

    auto cache = makeCache(Limits::standard());
    // Measuring also sweeps: the number returned leaves out the file that is too large, and the
    // next line finds it removed.
    EXPECT_EQ(cache->measuredSize(), 8'392'704);
    EXPECT_EQ(previewFiles(), std::set<fs::path>{fits});

    // Thirty days after its birth a file goes with the next sweep (the birth time is the real
    // one, a little after the test's start).
    advance(Limits::standard().maxAge + 60);
    EXPECT_EQ(cache->measuredSize(), 0);
    EXPECT_TRUE(previewFiles().empty());
}

// The mask decides, not the value: the birth time is 5 in both halves. Until its bit is set, the
// creation date comes from the modification date.
TEST(ZorvaneSharePreviewFileFactsTest, WithoutABirthTimeTheModificationDateStandsIn) {
    struct statx info {};
    info.stx_mask = STATX_TYPE | STATX_SIZE | STATX_MTIME;
    info.stx_mode = S_IFREG | 0600;
    info.stx_size = 42;
    info.stx_mtime.tv_sec = 1'700'000'000;
    info.stx_btime.tv_sec = 5;  // not reported: the mask lacks STATX_BTIME
    ZorvaneSharePreviewFileFacts facts = ZorvaneSharePreviewFileFacts::fromStatx(info);
    EXPECT_EQ(facts.size, 42);
    EXPECT_EQ(facts.created, Date{1'700'000'000});

    info.stx_mask |= STATX_BTIME;
    facts = ZorvaneSharePreviewFileFacts::fromStatx(info);
    EXPECT_EQ(facts.created, Date{5});
    EXPECT_EQ(facts.modified, Date{1'700'000'000});
}

TEST_F(ZorvaneSharePreviewCacheTest, ConcurrentCallersShareOneLoadPerSessionRevision) {
    auto cache = makeCache();
    const Bytes preview = testing::patternBytes(300, 7);
    std::atomic<int> calls{0};
    auto gate = std::make_shared<testing::TestGate>();
    // Each load holds at the gate current when it was asked for.
    const auto heldLoader = [&calls, &preview, &gate] {
        return [&calls, &preview, gate = gate] {
            ++calls;
            gate->pass();
            return preview;
        };
    };

    {
        std::vector<Task<Bytes>> callers;
        for (int i = 0; i < 3; ++i) {
            callers.emplace_back([&] { return *cache->data(thumbnailKey("a"), 1, heldLoader()); });
        }
        // The gate opens only when three callers wait. A caller that came after the load had ended
        // would be served from memory, and the test would pass without showing a shared load.
        ASSERT_TRUE(waitUntil([&] { return cache->waitingCallers() == 3; }));
        gate->release();
        for (auto& caller : callers) EXPECT_EQ(caller.value(), preview);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(previewFiles(), std::set<fs::path>{fileOf(thumbnailKey("a"))});
    }

    // The same key under two session revisions: two loads at once, one file.
    gate = std::make_shared<testing::TestGate>();
    {
        Task<Bytes> first([&] { return *cache->data(thumbnailKey("b"), 1, heldLoader()); });
        Task<Bytes> second([&] { return *cache->data(thumbnailKey("b"), 2, heldLoader()); });
        // Two arrivals prove two loads at once. The number of waiting callers would not do here,
        // since it would be two for a shared load as well.
        ASSERT_TRUE(gate->waitForArrivals(2));
        gate->release();
        EXPECT_EQ(first.value(), preview);
        EXPECT_EQ(second.value(), preview);
        EXPECT_EQ(calls, 3);
        // One file for "a" and one for "b": both loads of "b" wrote under the same name.
        EXPECT_EQ(previewFiles().size(), 2u);
    }

    // A caller that gives up leaves the load to the others, and its result is kept.
    gate = std::make_shared<testing::TestGate>();
    {
        Task<Bytes> leaving([&] { return *cache->data(thumbnailKey("c"), 1, heldLoader()); });
        Task<Bytes> staying([&] { return *cache->data(thumbnailKey("c"), 1, heldLoader()); });
        // Both have to be waiting before one leaves, so that the other shares the load that is
        // being given up on.
        ASSERT_TRUE(waitUntil([&] { return cache->waitingCallers() == 2; }));
        leaving.cancel();
        EXPECT_THROW(leaving.value(), CancellationError);
        gate->release();
        EXPECT_EQ(staying.value(), preview);
        EXPECT_EQ(calls, 4);
        // This loader would count if it ran, and its gate is open. The count stays at 4, so the
        // result was kept although one caller had left.
        EXPECT_EQ(*cache->data(thumbnailKey("c"), 1, heldLoader()), preview);
        EXPECT_EQ(calls, 4);
    }
}

// Loads held at a gate that count how many run at once and which keys they ran for.
struct GatedLoads {
    testing::TestGate gate;
    // Guards the two counters and the list. It is not held while a load waits at the gate;
    // otherwise the next load would stop at the mutex and `mostAtOnce` could not rise above 1.
    std::mutex mutex;
    int running = 0;
    int mostAtOnce = 0;
    std::vector<std::string> started;

    ZorvaneSharePreviewCache::Loader loader(const std::string& item, Bytes bytes) {
        // Captures this object by address, so it has to exist for as long as a load may run.
        return [this, item, bytes = std::move(bytes)] {
            {
                std::lock_guard lock(mutex);
                mostAtOnce = std::max(mostAtOnce, ++running);
                started.push_back(item);
            }
            gate.pass();
            std::lock_guard lock(mutex);
            --running;
            return bytes;
        };
    }
};

TEST_F(ZorvaneSharePreviewCacheTest, AbandonedLoadsRunOnABoundedPoolAndOnlyTheStartedOnesAreStored) {
    auto cache = makeCache();
    GatedLoads loads;
    const Bytes original = testing::patternBytes(200, 1);
    const Bytes fresh = testing::patternBytes(200, 2);
    // Three times what the pool can run, so a third of the loads starts and the rest queues.
    constexpr std::size_t kLoads = ZorvaneSharePreviewCache::kLoadThreads * 3;
    const auto item = [](std::size_t i) { return "grid" + std::to_string(i); };

    {
        // A fast scroll: every cell asks for its thumbnail and scrolls away before it arrives.
        std::vector<Task<Bytes>> cells;
        for (std::size_t i = 0; i < kLoads; ++i) {
            cells.emplace_back([&, i] { return *cache->data(thumbnailKey(item(i)), 1, loads.loader(item(i), original)); });
        }
        // The calls have to be registered and the pool full before the first cancel. A cell
        // cancelled earlier might not have asked for its load at all, and the counts below would
        // not hold.
        ASSERT_TRUE(waitUntil([&] { return cache->waitingCallers() == kLoads; }));
        ASSERT_TRUE(loads.gate.waitForArrivals(ZorvaneSharePreviewCache::kLoadThreads));
        for (auto& cell : cells) cell.cancel();
        for (auto& cell : cells) EXPECT_THROW(cell.value(), CancellationError);
    }
    EXPECT_EQ(cache->waitingCallers(), 0u);
    // Opened only after the callers have left. With an earlier release, threads would become free
    // and take queued loads that still had someone waiting.
    loads.gate.release();

    // Scrolling back: the started loads were kept, the abandoned queued ones load afresh. The
    // fresh loaders must not run for a started key, nor the old loaders ever again.
    std::set<std::string> startedKeys;
    for (std::size_t i = 0; i < kLoads; ++i) {
        SCOPED_TRACE(item(i));
        CountingLoader again{fresh};
        const Bytes got = *cache->data(thumbnailKey(item(i)), 1, again());
        // The list belongs to the loads' threads as well, so it is read under their mutex.
        std::lock_guard lock(loads.mutex);
        const bool started = std::find(loads.started.begin(), loads.started.end(), item(i)) != loads.started.end();
        if (started) startedKeys.insert(item(i));
        // The two sets of bytes tell the loads apart: `original` comes from the abandoned scroll
        // and `fresh` from this pass. A queued load that ran after all would deliver `original`
        // where `fresh` is expected.
        EXPECT_EQ(got, started ? original : fresh);
        EXPECT_EQ(*again.calls, started ? 0 : 1);
        EXPECT_TRUE(fs::exists(fileOf(thumbnailKey(item(i)))));
    }
    std::lock_guard lock(loads.mutex);
    EXPECT_LE(loads.mostAtOnce, static_cast<int>(ZorvaneSharePreviewCache::kLoadThreads));
    EXPECT_EQ(loads.started.size(), ZorvaneSharePreviewCache::kLoadThreads) << "abandoned queued loads ran";
    EXPECT_EQ(startedKeys.size(), loads.started.size());
}

TEST_F(ZorvaneSharePreviewCacheTest, AQueuedLoadRunsForTheCallerThatStaysAndIsDroppedWhenAllLeave) {
    auto cache = makeCache();
    GatedLoads busy;
    const Bytes preview = testing::patternBytes(200, 5);
    const Bytes fresh = testing::patternBytes(200, 6);

    // Every load thread held, so the loads below wait in the queue.
    std::vector<Task<Bytes>> holders;
    for (std::size_t i = 0; i < ZorvaneSharePreviewCache::kLoadThreads; ++i) {
        const std::string item = "busy" + std::to_string(i);
        holders.emplace_back([&, item] { return *cache->data(thumbnailKey(item), 1, busy.loader(item, preview)); });
    }
    // Not just asked for but running, so no thread is left for the loads that follow.
    ASSERT_TRUE(busy.gate.waitForArrivals(ZorvaneSharePreviewCache::kLoadThreads));

    CountingLoader shared{preview};
    Task<Bytes> leaving([&] { return *cache->data(thumbnailKey("kept"), 1, shared()); });
    Task<Bytes> staying([&] { return *cache->data(thumbnailKey("kept"), 1, shared()); });
    CountingLoader abandoned{preview};
    // Held in an optional so that the task can be destroyed in mid-test, before the same key is
    // asked for again.
    std::optional<Task<Bytes>> gone(std::in_place, [&] { return *cache->data(thumbnailKey("gone"), 1, abandoned()); });
    // The holders plus `leaving`, `staying` and `gone`. Two of these three share a load, but it is
    // callers that are counted.
    ASSERT_TRUE(waitUntil([&] { return cache->waitingCallers() == ZorvaneSharePreviewCache::kLoadThreads + 3; }));

    leaving.cancel();
    EXPECT_THROW(leaving.value(), CancellationError);
    gone->cancel();
    EXPECT_THROW(gone->value(), CancellationError);
    gone.reset();

    // The key nobody waits for any more starts afresh, before any thread is free.
    CountingLoader later{fresh};
    Task<Bytes> laterCaller([&] { return *cache->data(thumbnailKey("gone"), 1, later()); });
    // The holders plus `staying` and `laterCaller`: the two cancelled callers no longer count. The
    // gate is still closed, so the new request for "gone" is queued while the pool is full.
    ASSERT_TRUE(waitUntil([&] { return cache->waitingCallers() == ZorvaneSharePreviewCache::kLoadThreads + 2; }));

    busy.gate.release();
    for (auto& holder : holders) EXPECT_EQ(holder.value(), preview);
    EXPECT_EQ(staying.value(), preview);
    EXPECT_EQ(*shared.calls, 1);
    // Had the new caller joined the dropped load it would get `preview`; `fresh` shows that its
    // own loader ran.
    EXPECT_EQ(laterCaller.value(), fresh);
    EXPECT_EQ(*later.calls, 1);
    EXPECT_EQ(*abandoned.calls, 0);
}

TEST_F(ZorvaneSharePreviewCacheTest, ACacheEndsByStoppingItsRunningLoadsAndLeavesNoThreadBehind) {
    const auto threadCount = [] {
        std::size_t count = 0;
        // Linux lists one entry here per thread of the process.
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) ++count;
        return count;
    };
    const std::size_t before = threadCount();
    {
        // A cache that never loads makes no threads.
        auto idle = makeCache();
        idle->loadIndex(true);
        // Loading the index does its work on the calling thread. The comparison allows for fewer
        // threads than before, as others in the process may have ended meanwhile.
        EXPECT_LE(threadCount(), before);
    }

    auto cache = makeCache();
    std::atomic<int> began{0};
    std::atomic<int> stopped{0};
    // A load that ends only when it is told to stop. The predicate stays false, so the wait
    // returns on a stop request alone, and the cancellation check then throws before a result
    // could be returned.
    const auto untilStopped = [&began, &stopped] {
        ++began;
        std::mutex mutex;
        std::condition_variable_any never;
        std::unique_lock lock(mutex);
        never.wait(lock, currentStopToken(), [] { return false; });
        ++stopped;
        checkCancellation();
        return Bytes{1};
    };
    {
        // Every caller gives up; the started loads go on until the cache ends.
        std::vector<Task<Bytes>> callers;
        for (std::size_t i = 0; i < ZorvaneSharePreviewCache::kLoadThreads; ++i) {
            callers.emplace_back(
                [&, i] { return *cache->data(thumbnailKey("run" + std::to_string(i)), 1, untilStopped); });
        }
        // The loads must be running, not queued: a queued load whose caller leaves is dropped and
        // would not be counted as stopped.
        ASSERT_TRUE(waitUntil([&] { return began == static_cast<int>(ZorvaneSharePreviewCache::kLoadThreads); }));
        for (auto& caller : callers) caller.cancel();
        for (auto& caller : callers) EXPECT_THROW(caller.value(), CancellationError);
    }
    // The callers' cancellation does not reach a load that has started; its result may still be
    // useful to the next caller.
    EXPECT_EQ(stopped, 0);

    // Destroying the cache asks the loads to stop and waits for their threads, so the count can be
    // checked at once, without polling.
    cache.reset();
    EXPECT_EQ(stopped, static_cast<int>(ZorvaneSharePreviewCache::kLoadThreads));
    EXPECT_LE(threadCount(), before) << "a load thread outlived its cache";
    EXPECT_FALSE(fs::exists(directory)) << "a load stopped by the cache's end stores nothing";
}

TEST_F(ZorvaneSharePreviewCacheTest, EmptyAndOversizedResultsAreReturnedButNotStored) {
    auto cache = makeCache();  // entries of at most 1000 bytes
    struct Row {
        std::size_t size;
        bool stored;
    };
    // Zero and 1001 lie just outside the range that is kept, and 1000 on its upper edge. Asking
    // twice shows it: a kept result leaves the count at 1, while one that neither tier holds is
    // loaded a second time.
    for (const Row row : {Row{0, false}, Row{1000, true}, Row{1001, false}}) {
        SCOPED_TRACE(row.size);
        const Key key = thumbnailKey("size" + std::to_string(row.size));
        CountingLoader loader{testing::patternBytes(row.size, 3)};
        EXPECT_EQ(*cache->data(key, 1, loader()), loader.bytes);
        EXPECT_EQ(*cache->data(key, 1, loader()), loader.bytes);
        EXPECT_EQ(*loader.calls, row.stored ? 1 : 2);
        EXPECT_EQ(fs::exists(fileOf(key)), row.stored);
    }
}

TEST_F(ZorvaneSharePreviewCacheTest, ClearDuringALoadCancelsItsWaitersAndStoresNothing) {
    struct Row {
        const char* name;
        bool loaderHonoursCancellation;
    };
    // The two loaders cover both ways a clear can meet a running load: one notices the stop and
    // throws, the other pays no heed and delivers its bytes when the folder is gone.
    for (const Row row : {Row{"loader stops", true}, Row{"loader finishes anyway", false}}) {
        SCOPED_TRACE(row.name);
        auto cache = makeCache();
        const Key earlier = thumbnailKey("earlier");
        CountingLoader earlierLoader{testing::patternBytes(100, 1)};
        *cache->data(earlier, 1, earlierLoader());
        // The folder exists at this point, so its absence after the clear is the work of the
        // clear.
        ASSERT_TRUE(fs::exists(directory));

        testing::TestGate gate;
        const Bytes late = testing::patternBytes(100, 2);
        const auto loader = [&gate, &late, honours = row.loaderHonoursCancellation] {
            if (honours) {
                std::mutex mutex;
                std::condition_variable_any never;
                std::unique_lock lock(mutex);
                never.wait(lock, currentStopToken(), [] { return false; });
                checkCancellation();
            } else {
                gate.pass();
            }
            return late;
        };
        Task<Bytes> first([&] { return *cache->data(thumbnailKey("a"), 1, loader); });
        Task<Bytes> second([&] { return *cache->data(thumbnailKey("a"), 1, loader); });
        ASSERT_TRUE(waitUntil([&] { return cache->waitingCallers() == 2; }));

        // Clears before the gate opens, so the second kind of loader finishes afterwards. Its
        // bytes must neither reach the waiting callers nor bring the folder back.
        cache->clear();
        EXPECT_FALSE(fs::exists(directory));
        gate.release();
        EXPECT_THROW(first.value(), CancellationError);
        EXPECT_THROW(second.value(), CancellationError);
        EXPECT_FALSE(fs::exists(directory)) << "a load that straddles a clear writes nothing";

        // The next load starts from an empty cache.
        EXPECT_EQ(*cache->data(earlier, 1, earlierLoader()), earlierLoader.bytes);
        // The entry stored before the clear had to be loaded again, so it is gone from memory as
        // well as from disk.
        EXPECT_EQ(*earlierLoader.calls, 2);
        EXPECT_EQ(previewFiles(), std::set<fs::path>{fileOf(earlier)});
        cache->clear();
    }
}

TEST_F(ZorvaneSharePreviewCacheTest, PlantedFilesAreMissesThatNeitherHangNorFollowLinks) {
    const Key key = thumbnailKey("a");
    const Key other = thumbnailKey("other");
    const fs::path elsewhere = temporary.path() / "elsewhere.preview";
    struct Row {
        const char* name;
        std::function<void(const fs::path&)> plant;
    };
    // Each row puts one unusable thing at the path of `key`. "Another key's file" is a valid entry
    // whose names do not match its place. The expired one is exactly as old as the maximum age, so
    // the limit itself already counts as expired, and the future one is dated 10 seconds ahead.
    const std::vector<Row> rows = {
        {"FIFO", [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        {"link to a valid entry",
         [&](const fs::path& path) {
             testing::writeFile(elsewhere, entryFileBytes(key, now(), testing::patternBytes(50, 9)));
             fs::create_symlink(elsewhere, path);
         }},
        {"another key's file",
         [&](const fs::path& path) { testing::writeFile(path, entryFileBytes(other, now(), testing::patternBytes(50, 9))); }},
        {"damaged",
         [&](const fs::path& path) {
             Bytes bytes = entryFileBytes(key, now(), testing::patternBytes(50, 9));
             bytes.resize(bytes.size() / 2);
             testing::writeFile(path, bytes);
         }},
        {"expired",
         [&](const fs::path& path) {
             testing::writeFile(path, entryFileBytes(key, Date{now().secondsSince1970 - smallLimits().maxAge},
                                                     testing::patternBytes(50, 9)));
         }},
        {"dated in the future",
         [&](const fs::path& path) {
             testing::writeFile(path, entryFileBytes(key, Date{now().secondsSince1970 + 10}, testing::patternBytes(50, 9)));
         }},
        {"oversized",
         [&](const fs::path& path) {
             Bytes bytes = entryFileBytes(key, now(), testing::patternBytes(50, 9));
             // One byte over the entry limit with 4096 bytes for the rest of the file: 1000 + 4096
             // + 1 makes 5097.
             bytes.resize(smallLimits().entryBytes + 4096 + 1);
             testing::writeFile(path, bytes);
         }},
        {"empty preview", [&](const fs::path& path) { testing::writeFile(path, entryFileBytes(key, now(), {})); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(directory);
        fs::remove(elsewhere);
        fs::create_directories(directory);
        const fs::path path = fileOf(key);
        row.plant(path);
        // Empty for the rows that plant no link; it is kept to show later that storing the loaded
        // entry did not write through one.
        const Bytes elsewhereBefore = fs::exists(elsewhere) ? testing::readFile(elsewhere) : Bytes{};

        CountingLoader loader{testing::patternBytes(60, 4)};
        // Opening a FIFO for reading blocks until a writer appears, so a reader that did so would
        // hold up the whole run. The helper is given the path for that reason.
        testing::runUnblockingFifos({path}, [&] {
            auto cache = makeCache();
            EXPECT_EQ(*cache->data(key, 1, loader()), loader.bytes);
        });
        EXPECT_EQ(*loader.calls, 1);
        // Asks about the path itself. With a link followed, a link to a regular file would pass
        // for a replaced one.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path))) << "replaced by the loaded entry";
        EXPECT_EQ(ZorvaneSharePreviewCacheEntry::decode(testing::readFile(path))->data, loader.bytes);
        if (!elsewhereBefore.empty()) {
            EXPECT_EQ(testing::readFile(elsewhere), elsewhereBefore);
        }
    }
}

TEST_F(ZorvaneSharePreviewCacheTest, AFolderThatIsNotTheUsersOwnIsNeitherReadNorWritten) {
    const Key key = thumbnailKey("a");
    const fs::path target = temporary.path() / "target";
    fs::create_directories(target);
    fs::create_directories(directory.parent_path());
    const fs::path planted = target / fileOf(key).filename();
    // A valid entry for the key, so a cache that followed the folder link would have a hit and the
    // loader would not run.
    testing::writeFile(planted, entryFileBytes(key, now(), testing::patternBytes(50, 9)));
    fs::create_directory_symlink(target, directory);

    auto cache = makeCache();
    CountingLoader loader{testing::patternBytes(60, 4)};
    EXPECT_EQ(*cache->data(key, 1, loader()), loader.bytes);
    EXPECT_EQ(*loader.calls, 1) << "nothing is read through the link";
    EXPECT_EQ(testing::listTree(target), std::vector<std::string>{planted.filename().string()});
    EXPECT_EQ(cache->measuredSize(), 0);

    // Removes the link in the folder's place and leaves what it points to as it was.
    cache->clear();
    EXPECT_FALSE(fs::exists(fs::symlink_status(directory)));
    EXPECT_EQ(testing::listTree(target), std::vector<std::string>{planted.filename().string()});

    // The checks on the link have run by now; the part below needs the right to give a folder
    // away.
    if (::geteuid() != 0) GTEST_SKIP() << "handing a folder to another user needs root";
    fs::create_directories(directory);
    // Any owner other than the test's own user would do. Root could still write here, so the empty
    // folder shows that the cache looks at the owner and does not rely on a failed write.
    ASSERT_EQ(::chown(directory.c_str(), 4242, 4242), 0);
    auto fresh = makeCache();
    CountingLoader second{testing::patternBytes(60, 5)};
    EXPECT_EQ(*fresh->data(key, 1, second()), second.bytes);
    EXPECT_TRUE(fs::is_empty(directory)) << "another user's folder gets no files";
}

TEST_F(ZorvaneSharePreviewCacheTest, LeftoversOfInterruptedWritesGoAfterAnHourAndOtherNamesAreNotCounted) {
    auto cache = makeCache();
    EXPECT_EQ(cache->measuredSize(), 0) << "no folder yet";
    const Key key = thumbnailKey("a");
    *cache->data(key, 1, CountingLoader{testing::patternBytes(100, 1)}());
    const std::string name = fileOf(key).filename().string();
    // The form of an unfinished write: a dot, the entry's file name, a random UUID and ".tmp". The
    // other two names resemble it but do not match, so they are neither counted nor removed.
    const fs::path stale = directory / ("." + name + "." + Uuid::random().toString() + ".tmp");
    const fs::path fresh = directory / ("." + name + "." + Uuid::random().toString() + ".tmp");
    const fs::path foreign = directory / "x.tmp";
    const fs::path hidden = directory / ".x.preview";
    for (const fs::path& path : {stale, fresh, foreign, hidden}) testing::writeFile(path, testing::patternBytes(5000, 2));
    // Ages are set from the real clock, near which the fixture's clock started. Two hours is over
    // the limit of one hour and ten minutes is under it, since a recent file may belong to a write
    // that is still going on.
    fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::hours(2));
    fs::last_write_time(fresh, fs::file_time_type::clock::now() - std::chrono::minutes(10));

    // Just the one entry counts, although four files of 5000 bytes lie next to it.
    EXPECT_EQ(cache->measuredSize(), static_cast<std::int64_t>(fs::file_size(fileOf(key))));
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(fresh));
    EXPECT_TRUE(fs::exists(foreign));
    EXPECT_TRUE(fs::exists(hidden));

    cache->clear();
    // A clear takes the whole folder, with the foreign names that the sweep left alone.
    EXPECT_FALSE(fs::exists(directory));
}

TEST_F(ZorvaneSharePreviewCacheTest, TheMemoryTierTrimsToNinetyPercentAndAgesOut) {
    Limits limits = smallLimits();
    // Passing 1000 bytes trims to 900. Four entries of 300 reach 1200, so "a" leaves and 900
    // remain. With "e" the sum is 1900 and the older three go; its own 1000 bytes are still above
    // 900, but it stays.
    limits.memoryBytes = 1000;
    auto cache = makeCache(limits);
    for (const char* item : {"a", "b", "c", "d"}) {
        *cache->data(thumbnailKey(item), 1, CountingLoader{testing::patternBytes(300, 1)}());
        advance(1);
    }
    // 1200 bytes went down to at most 900: the least recently used entry left.
    EXPECT_EQ(cache->memoryBytes(), 900);
    // The newest entry stays even when it alone is above the target.
    *cache->data(thumbnailKey("e"), 1, CountingLoader{testing::patternBytes(1000, 1)}());
    EXPECT_EQ(cache->memoryBytes(), 1000);

    cache->removeAllFromMemory();
    EXPECT_EQ(cache->memoryBytes(), 0);
    CountingLoader fromFile{testing::patternBytes(1, 1)};
    EXPECT_EQ(*cache->data(thumbnailKey("a"), 1, fromFile()), testing::patternBytes(300, 1));
    // Trimming memory does not touch the files: "a" left memory long before and is still read from
    // disk, so the one-byte loader does not run.
    EXPECT_EQ(*fromFile.calls, 0);

    // An entry as old as the maximum age is neither served from memory nor from its file.
    advance(limits.maxAge);
    CountingLoader renewed{testing::patternBytes(200, 2)};
    // The first call loaded "a" back into memory, so an expired copy lies in both tiers. Getting
    // the new bytes shows that neither was used.
    EXPECT_EQ(*cache->data(thumbnailKey("a"), 1, renewed()), renewed.bytes);
    EXPECT_EQ(*renewed.calls, 1);
}

TEST_F(ZorvaneSharePreviewCacheTest, RemoveDropsTheMemoryEntryAndTheFile) {
    auto cache = makeCache();
    const Key key = thumbnailKey("a");
    CountingLoader loader{testing::patternBytes(100, 1)};
    *cache->data(key, 1, loader());
    // If only one tier were emptied, the other would answer the next call; the second load shows
    // that both were.
    cache->remove(key);
    EXPECT_FALSE(fs::exists(fileOf(key)));
    *cache->data(key, 1, loader());
    EXPECT_EQ(*loader.calls, 2);
}

}  // namespace
}  // namespace kestrune
