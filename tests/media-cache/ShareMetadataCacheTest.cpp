/*
 * Exercises a cache that keeps metadata records as JSON files, one per key, in a temporary folder
 * and under a clock the tests set by hand. A request first looks for a usable file, then runs the
 * caller's loader and stores what it returned; the fixture counts those loader runs to tell a hit
 * from a load. Storing and looking up are also called on their own to test expiry and pruning.
 * Many tests plant files, links or folders directly in the cache folder, which first has to exist,
 * so they store a seed entry beforehand.
 */
#include "media-cache/ZorvaneShareMetadataCache.hpp"
#include "platform/concurrency/CancellationError.hpp"
#include "platform/concurrency/Task.hpp"
#include "support/FileModes.hpp"
#include "support/TemporaryDirectory.hpp"
#include "support/TestGate.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace kestrune::testing {
namespace {

namespace fs = std::filesystem;
using Key = ZorvaneShareMetadataCacheKey;

// Entries hold their save time in seconds since 2001, while the test clock counts from 1970.
constexpr double kSecondsFrom1970To2001 = 978307200.0;
// The slash, the quotes and the two-byte letter each exercise the escaping that the file name's
// digest depends on: slashes and quotes gain a backslash and the letter stays as raw UTF-8.
const Key kKey{"acct-1", "item/1", "server-v2|3|512|0|900|IMG_1 \"\xC3\xA9\".HEIC|image/heic"};

// bytesRead is set because a stored record without it counts as a miss. Leaving maxAge empty gives
// the record the thirty-day limit.
ZorvaneMediaMetadata record(const std::string& make, std::optional<std::int64_t> maxAge = std::nullopt) {
    ZorvaneMediaMetadata metadata;
    metadata.cameraMake = make;
    metadata.cacheMaxAgeSeconds = maxAge;
    metadata.bytesRead = 42;
    return metadata;
}

// Sets access and modification time alike, and dates a link itself rather than its target. A
// failed assertion leaves this helper but not the calling test.
void setModified(const fs::path& path, std::int64_t seconds) {
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The order is whatever the directory yields; the standard promises none. Tests that rely on it
// take a listing of the folder as it stands and compare against that.
std::vector<fs::path> listing(const fs::path& directory) {
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path());
    return names;
}

// Gives a name of the same shape as a real entry, 64 lowercase hex digits and .json, so the cache
// counts the file as its own. For 10 the digits end in 0a. The buffer's 65th byte holds the
// terminator.
std::string cacheName(int n) {
    char buffer[65];
    std::snprintf(buffer, sizeof buffer, "%064x", n);
    return std::string(buffer) + ".json";
}

class MetadataCache : public ::testing::Test {
protected:
    fs::path directory() const { return folder_.path() / "Kestrune" / "ShareMetadata-v1"; }
    ZorvaneShareMetadataCache& cache() { return *cache_; }
    void setNow(double secondsSince1970) { now_ = secondsSince1970; }

    // loads_ rises when the loader runs, not when a file answers. Loaders passed straight to
    // metadata() are not counted here.
    ZorvaneMediaMetadata load(const Key& key, std::uint64_t session, const ZorvaneMediaMetadata& result) {
        return cache_->metadata(key, session, [this, result] {
            ++loads_;
            return result;
        });
    }

    TemporaryDirectory folder_;
    // Atomic because the cache can read the clock and run loaders on the threads of several tasks.
    std::atomic<double> now_ = 1.7e9;
    std::atomic<int> loads_ = 0;
    // Declared last on purpose: its initializer needs the folder's path and its clock reads now_,
    // so both must be built before it and destroyed after it.
    std::unique_ptr<ZorvaneShareMetadataCache> cache_ =
        std::make_unique<ZorvaneShareMetadataCache>(directory(), [this] { return Date{now_.load()}; });
};

TEST_F(MetadataCache, FileNameIsTheDigestOfTheKeysEscapedJson) {
    // The digest of {"accountID":"acct-1","itemID":"item\/1","revision":"server-v2|…|IMG_1 \"é\".HEIC|image\/heic"},
    // computed outside the program.
    EXPECT_EQ(cache().fileURL(kKey).filename(), "746d0c4d3a72db1f6688de7f43dc6891e729adc3f6f2f1c617560aa9b906ef73.json");
    load(kKey, 7, record("Apple"));
    EXPECT_TRUE(fs::is_regular_file(cache().fileURL(kKey)));
    // The same key under another session names the same file.
    EXPECT_EQ(load(kKey, 8, record("Other")), record("Apple"));
    EXPECT_EQ(loads_, 1);
}

TEST_F(MetadataCache, StoredEntriesArePrivateAndTaggedForBackupTools) {
    load(kKey, 1, record("Apple"));
    EXPECT_EQ(modeOf(directory()), 0700u);
    EXPECT_EQ(modeOf(cache().fileURL(kKey)), 0600u);
    EXPECT_TRUE(fs::is_regular_file(directory() / "CACHEDIR.TAG"));
    const auto entry = nlohmann::json::parse(readFile(cache().fileURL(kKey)));
    EXPECT_EQ(entry["key"]["itemID"], "item/1");
    EXPECT_EQ(entry["value"]["cameraMake"], "Apple");
    // 1,700,000,000 - 978,307,200 = 721,692,800.
    EXPECT_DOUBLE_EQ(entry["savedAt"].get<double>(), 1.7e9 - kSecondsFrom1970To2001);
}

TEST_F(MetadataCache, RecordsAreServedForTheirMaximumAgeUpToThirtyDays) {
    const struct {
        const char* name;
        std::optional<std::int64_t> maxAge;
        // The limit itself is already a miss: a record with 60 s is served at 59.999 and missed at
        // 60. Thirty days are 30 x 86,400 = 2,592,000 s, which also caps the row of 10,000,000.
        double lastServed;  // seconds after the write; negative: never
        double firstMissed;
    } cases[] = {
        {"60 s", 60, 59.999, 60},
        {"0: never", 0, -1, 0},
        {"negative: never", -1, -1, 0},
        {"absent: 30 days", std::nullopt, 2'591'999.9, 2'592'000},
        {"10,000,000: capped at 30 days", 10'000'000, 2'591'999.9, 2'592'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's name becomes the item, so no case can be answered by the file of an earlier
        // one.
        const Key key{"acct-1", c.name, "r"};
        // The previous case moved the clock, and the write time has to be the base that the
        // offsets below are added to.
        setNow(1.7e9);
        cache().store(record("Apple", c.maxAge), key);
        if (c.lastServed >= 0) {
            setNow(1.7e9 + c.lastServed);
            EXPECT_TRUE(cache().cachedMetadata(key));
        }
        // For the rows never served this is the very moment of the write.
        setNow(1.7e9 + c.firstMissed);
        EXPECT_FALSE(cache().cachedMetadata(key));
        // A miss deletes nothing.
        EXPECT_TRUE(fs::exists(cache().fileURL(key)));
    }
    // A clock set back before the write is a miss too.
    setNow(1.7e9);
    cache().store(record("Apple"), kKey);
    setNow(1.7e9 - 1);
    EXPECT_FALSE(cache().cachedMetadata(kKey));
}

TEST_F(MetadataCache, ConcurrentRequestsShareOneLoadPerSession) {
    std::atomic<int> calls = 0;
    const auto loader = [&](TestGate& gate, std::string make) {
        // The make is copied because the returned loader outlives this call and its parameter.
        return [&, make] {
            ++calls;
            gate.pass();
            return record(make);
        };
    };
    // Three callers of one key and session: one load, one file, the same record for all. (A caller
    // that comes after the load finds the file, which holds the same record.)
    TestGate first;
    std::vector<std::unique_ptr<Task<ZorvaneMediaMetadata>>> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.push_back(std::make_unique<Task<ZorvaneMediaMetadata>>(
            [&] { return cache().metadata(kKey, 1, loader(first, "one")); }));
    }
    ASSERT_TRUE(first.waitForArrivals(1));
    first.release();
    for (const auto& waiter : waiters) EXPECT_EQ(waiter->value(), record("one"));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(listing(directory()).size(), 2u);  // the one entry and the backup tag

    // One key under two sessions at once: a load each, and each caller gets its own result.
    const Key other{"acct-1", "item-2", "r"};
    TestGate second;
    Task<ZorvaneMediaMetadata> sessionOne([&] { return cache().metadata(other, 1, loader(second, "s1")); });
    Task<ZorvaneMediaMetadata> sessionTwo([&] { return cache().metadata(other, 2, loader(second, "s2")); });
    // Both loaders must stand at the gate together. If the sessions shared one load, the second
    // arrival would not come.
    ASSERT_TRUE(second.waitForArrivals(2));
    second.release();
    EXPECT_EQ(sessionOne.value(), record("s1"));
    EXPECT_EQ(sessionTwo.value(), record("s2"));
    // One load from the first part and two from this one.
    EXPECT_EQ(calls, 3);
    const auto stored = cache().cachedMetadata(other);
    ASSERT_TRUE(stored);
    // Either session may write last, so the file may hold either record.
    EXPECT_TRUE(*stored == record("s1") || *stored == record("s2"));
}

TEST_F(MetadataCache, LoaderFailureReachesEveryWaiterAndStoresNothing) {
    TestGate gate;
    const auto failing = [&]() -> ZorvaneMediaMetadata {
        gate.pass();
        throw std::runtime_error("server said no");
    };
    Task<ZorvaneMediaMetadata> first([&] { return cache().metadata(kKey, 1, failing); });
    ASSERT_TRUE(gate.waitForArrivals(1));
    // Both callers bring a loader that throws, so the outcome is the same whether this one joins
    // the first load or starts its own.
    Task<ZorvaneMediaMetadata> second([&] { return cache().metadata(kKey, 1, failing); });
    gate.release();
    EXPECT_THROW(first.value(), std::runtime_error);
    EXPECT_THROW(second.value(), std::runtime_error);
    EXPECT_FALSE(fs::exists(cache().fileURL(kKey)));
    // The failure is not remembered: the next request runs its loader and succeeds.
    EXPECT_EQ(load(kKey, 1, record("Apple")), record("Apple"));
}

TEST_F(MetadataCache, ClearDuringALoadCancelsItsWaitersAndWritesNothing) {
    TestGate gate;
    Task<ZorvaneMediaMetadata> waiter([&] {
        return cache().metadata(kKey, 1, [&] {
            gate.pass();
            return record("late");
        });
    });
    ASSERT_TRUE(gate.waitForArrivals(1));
    // The loader is held at the gate here, so the clear falls between the start of the load and
    // its result. The record it returns afterwards must reach neither the waiter nor the disk.
    cache().clear();
    gate.release();
    EXPECT_THROW(waiter.value(), CancellationError);
    EXPECT_FALSE(fs::exists(cache().fileURL(kKey)));
    EXPECT_EQ(load(kKey, 1, record("fresh")), record("fresh"));
    // The interrupted loader did not go through load(), so the count is the fresh one alone.
    EXPECT_EQ(loads_, 1);
}

TEST_F(MetadataCache, AnEntryOfMoreThan256KiBIsReturnedButNotWritten) {
    // Measure the encoding of a small record, then grow its text to land on each side of the limit.
    cache().store(record("x"), kKey);
    const auto base = static_cast<std::int64_t>(fs::file_size(cache().fileURL(kKey)));
    cache().clear();
    for (const std::int64_t size : {262'144ll, 262'145ll}) {
        SCOPED_TRACE(size);
        // The measured entry already holds one x and each further x adds one byte, hence the + 1.
        // With a base of 300, for example, 262,144 needs 261,845 characters. The clock stands
        // still, so the save time keeps its length.
        const ZorvaneMediaMetadata big = record(std::string(static_cast<std::size_t>(size - base + 1), 'x'));
        EXPECT_EQ(load(kKey, static_cast<std::uint64_t>(size), big), big);
        EXPECT_EQ(fs::exists(cache().fileURL(kKey)), size == 262'144);
        if (size == 262'144) {
            EXPECT_EQ(fs::file_size(cache().fileURL(kKey)), 262'144u);
        }
        // Without this the second size would be answered by the file of the first.
        cache().clear();
    }
}

TEST_F(MetadataCache, DamagedForeignAndStrangeFilesAreMissesThatDeleteNothing) {
    const fs::path target = cache().fileURL(kKey);
    // A sound entry for the same key, so that in the link case nothing but the link itself can
    // cause the miss.
    const auto storedElsewhere = [&] {
        ZorvaneShareMetadataCache other(folder_.path() / "other", [this] { return Date{now_.load()}; });
        other.store(record("Elsewhere"), kKey);
        return other.fileURL(kKey);
    }();
    const struct {
        const char* name;
        std::function<void()> plant;
    } cases[] = {
        {"not JSON", [&] { writeFile(target, std::string("{not json")); }},
        {"another key's entry",
         [&] {
             // The copied entry is well formed but carries another account's key under this key's
             // file name, so the key inside the file has to be compared with the one asked for.
             ZorvaneShareMetadataCache other(folder_.path() / "foreign", [this] { return Date{now_.load()}; });
             const Key foreign{"acct-2", kKey.itemID, kKey.revision};
             other.store(record("Foreign"), foreign);
             fs::copy_file(other.fileURL(foreign), target);
         }},
        {"a record without bytesRead",
         [&] {
             // The save time lies 721,692,800 - 720,000,000 = 1,692,800 s back, within thirty
             // days, so the miss comes from the lacking field and not from age.
             writeFile(target, nlohmann::json{{"key", toJson(kKey)}, {"value", {{"cameraMake", "A"}}}, {"savedAt", 7.2e8}}.dump());
         }},
        {"over 256 KiB", [&] { writeFile(target, std::string(262'145, ' ')); }},
        {"a link to a valid entry", [&] { fs::create_symlink(storedElsewhere, target); }},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0); }},
        {"a folder", [&] { fs::create_directory(target); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cache().store(record("seed"), Key{"seed", "seed", "seed"});  // makes the folder
        fs::remove(target);
        c.plant();
        EXPECT_EQ(load(kKey, 1, record("Loaded")), record("Loaded"));
        // The file stays (the new entry replaced a plain file; nothing else was touched).
        EXPECT_TRUE(fs::exists(fs::symlink_status(target)));
        EXPECT_EQ(readFile(storedElsewhere).empty(), false);
        // The target may be a folder by now. Removing a link this way leaves what it points to in
        // place.
        fs::remove_all(target);
    }
    // Seven cases, each a miss that ran the loader once.
    EXPECT_EQ(loads_, 7);
}

TEST_F(MetadataCache, OtherNamesAreInvisibleToMeasuringPruningAndClearing) {
    cache().store(record("Apple"), kKey);
    const fs::path entry = cache().fileURL(kKey);
    const std::string name = entry.filename().string();
    std::string upper = name;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Restores the lowercase extension, five characters long, so that the name differs from a real
    // entry by the case of its digest alone.
    upper.replace(upper.size() - 5, 5, ".json");
    fs::copy_file(entry, directory() / upper);
    fs::copy_file(entry, directory() / ("." + name));
    // 10,000,000 bytes exceed the 8,388,608 the cache may hold, so counting this file would make
    // the next store prune the entry.
    writeFile(directory() / "notes.txt", std::string(10'000'000, 'n'));

    EXPECT_EQ(cache().measuredSize(), static_cast<std::int64_t>(fs::file_size(entry)));
    cache().store(record("Apple"), Key{"acct-1", "item-2", "r"});  // prunes: 10 MB of other names do not count
    EXPECT_TRUE(fs::exists(entry));
    cache().clear();
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_TRUE(fs::exists(directory() / upper));
    EXPECT_TRUE(fs::exists(directory() / ("." + name)));
    EXPECT_TRUE(fs::exists(directory() / "notes.txt"));
    EXPECT_EQ(cache().measuredSize(), 0);
}

TEST_F(MetadataCache, PruningKeepsAThousandFilesOldestFirstInListingOrder) {
    // Storing and removing an entry leaves the folder and its tag behind, with no entries to
    // disturb the count.
    cache().store(record("seed"), kKey);
    fs::remove(cache().fileURL(kKey));
    for (int i = 0; i < 1000; ++i) {
        writeFile(directory() / cacheName(i), std::string("{}"));
        // Equal times leave the listing order as the tie-break. The files hold no valid entry,
        // which shows that pruning goes by name rather than content.
        setModified(directory() / cacheName(i), 1'000'000);
    }
    // Taken before the store, as this is the order the deletion is checked against. The tag is
    // left out because it does not count as an entry.
    std::vector<fs::path> order;
    for (const auto& path : listing(directory())) {
        if (path.filename() != "CACHEDIR.TAG") order.push_back(path);
    }
    cache().store(record("Apple"), kKey);  // the 1001st file, newer than the rest
    // 1000 planted files and the new one make 1001, one over the limit, so exactly one goes.
    EXPECT_FALSE(fs::exists(order.front()));
    for (std::size_t i = 1; i < order.size(); ++i) ASSERT_TRUE(fs::exists(order[i])) << order[i];
    EXPECT_TRUE(fs::exists(cache().fileURL(kKey)));
}

TEST_F(MetadataCache, PruningDeletesTheOldestUntilEightMiBHold) {
    cache().store(record("Apple"), kKey);
    const auto entrySize = static_cast<std::int64_t>(fs::file_size(cache().fileURL(kKey)));
    for (const std::int64_t excess : {0ll, 1ll}) {
        SCOPED_TRACE(excess);
        cache().clear();
        // 32 files, oldest first, that with the entry written last come to 8 MiB plus `excess`.
        for (int i = 0; i < 32; ++i) {
            // 31 x 262,144 = 8,126,464. The last file and the new entry together add 262,144 plus
            // the excess, which gives 8,388,608 or 8,388,609 bytes. The first total stays whole;
            // the second loses file 0 and drops to 8,126,465.
            const std::int64_t size = i < 31 ? 262'144 : 262'144 + excess - entrySize;
            writeFile(directory() / cacheName(i), std::string(static_cast<std::size_t>(size), ' '));
            // Rising times make file 0 the oldest. They lie in January 1970, well before the time
            // the new entry gets on being written.
            setModified(directory() / cacheName(i), 1'000'000 + i);
        }
        cache().store(record("Apple"), kKey);
        EXPECT_EQ(fs::exists(directory() / cacheName(0)), excess == 0);
        EXPECT_TRUE(fs::exists(directory() / cacheName(1)));
        EXPECT_LE(cache().measuredSize(), 8'388'608);
    }
}

TEST_F(MetadataCache, AFolderThatIsALinkIsNeitherReadNorWrittenAndClearRemovesOnlyTheLink) {
    ZorvaneShareMetadataCache real(folder_.path() / "real", [this] { return Date{now_.load()}; });
    real.store(record("Stored"), kKey);
    // Creates the parent alone, since the link has to take the cache folder's own place.
    fs::create_directories(directory().parent_path());
    fs::create_directory_symlink(folder_.path() / "real", directory());

    // The linked folder holds a valid record for this key, so getting the loaded one back shows
    // that the link was not followed.
    EXPECT_EQ(load(kKey, 1, record("Loaded")), record("Loaded"));
    EXPECT_EQ(loads_, 1);
    EXPECT_EQ(listing(folder_.path() / "real").size(), 2u);  // the entry and the tag, nothing new
    EXPECT_EQ(cache().measuredSize(), 0);
    cache().clear();
    EXPECT_FALSE(fs::exists(fs::symlink_status(directory())));
    // The record behind the link was neither overwritten by the load nor removed by the clear.
    EXPECT_EQ(real.cachedMetadata(kKey), record("Stored"));
}

TEST_F(MetadataCache, ClearStopsAtTheFirstDeletionThatFails) {
    cache().store(record("seed"), kKey);
    fs::remove(cache().fileURL(kKey));
    for (int i = 0; i < 3; ++i) writeFile(directory() / cacheName(i), std::string("{}"));
    // A folder bearing a cache name cannot be deleted as a file, even by root.
    const std::vector<fs::path> order = [&] {
        std::vector<fs::path> names;
        for (const auto& path : listing(directory())) {
            if (path.filename() != "CACHEDIR.TAG") names.push_back(path);
        }
        return names;
    }();
    const fs::path blocker = order[1];
    fs::remove(blocker);
    fs::create_directory(blocker);
    // The standard remove deletes an empty folder, so the blocker needs content to make the
    // deletion fail.
    writeFile(blocker / "inside", std::string("x"));
    // Swapping a file for a folder can change the listing order, so it is read again just before
    // the clear.
    const std::vector<fs::path> after = [&] {
        std::vector<fs::path> names;
        for (const auto& path : listing(directory())) {
            if (path.filename() != "CACHEDIR.TAG") names.push_back(path);
        }
        return names;
    }();

    EXPECT_THROW(cache().clear(), fs::filesystem_error);
    bool reachedBlocker = false;
    // Entries listed before the blocker must be gone, while the blocker and those after it remain.
    // If the blocker comes first, nothing has been deleted.
    for (const auto& path : after) {
        if (path == blocker) reachedBlocker = true;
        EXPECT_EQ(fs::exists(path), reachedBlocker) << path;
    }
}

TEST_F(MetadataCache, LeftoversOfInterruptedWritesGoOnceAnHourOld) {
    cache().store(record("Apple"), kKey);
    const std::string name = cache().fileURL(kKey).filename().string();
    // A leftover is named after its entry, with a leading dot, 16 hex digits and .tmp.
    const fs::path stale = directory() / ("." + name + ".0123456789abcdef.tmp");
    const fs::path fresh = directory() / ("." + name + ".fedcba9876543210.tmp");
    writeFile(stale, std::string("partial"));
    writeFile(fresh, std::string("partial"));
    // Dated from the test clock, because the cache judges age by the clock it was given. At 3600 s
    // the leftover goes with the next store; at 3599 s it stays.
    setModified(stale, static_cast<std::int64_t>(now_.load()) - 3600);
    setModified(fresh, static_cast<std::int64_t>(now_.load()) - 3599);
    cache().store(record("Apple"), Key{"acct-1", "item-2", "r"});
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(fresh));
    // Ten seconds more make the second leftover 3609 s old, past the hour, so the clear takes it
    // as well.
    setNow(now_.load() + 10);
    cache().clear();
    EXPECT_FALSE(fs::exists(fresh));
}

TEST(MetadataCacheEarlierFolder, GoesWithItsEmptiedParentAndNeverThroughALink) {
    struct Row {
        const char* name;
        bool parentHasMore;
        bool parentIsLink;
    };
    for (const Row& row : {Row{"alone", false, false}, Row{"beside another folder", true, false},
                           Row{"the parent is a link", false, true}}) {
        SCOPED_TRACE(row.name);
        kestrune::testing::TemporaryDirectory folder;
        const fs::path cacheHome = folder.path() / "cache";
        fs::create_directories(cacheHome);
        // Where the earlier folder truly lies. In the link row that is outside the cache home,
        // which reaches it through a link bearing the parent's name.
        const fs::path real = row.parentIsLink ? folder.path() / "elsewhere" : cacheHome / "Kestrune";
        fs::create_directories(real / "ShareMetadata-v1");
        kestrune::testing::writeFile(real / "ShareMetadata-v1" / cacheName(1), std::string("{}"));
        if (row.parentHasMore) fs::create_directories(real / "qmlcache");
        if (row.parentIsLink) fs::create_directory_symlink(real, cacheHome / "Kestrune");

        ZorvaneShareMetadataCache::removeEarlierFolder(cacheHome);
        // Survives in the link row alone, as nothing may be deleted through a link.
        EXPECT_EQ(fs::exists(real / "ShareMetadata-v1"), row.parentIsLink);
        // The parent goes when removing the folder left it empty, as in the first row. In the
        // second row its other folder keeps it.
        EXPECT_EQ(fs::exists(real), row.parentHasMore || row.parentIsLink);
    }
}

}  // namespace
}  // namespace kestrune::testing
