// The persisted upload states: their file format, atomic replacement, expiry on an injected
// clock, lookups, and which files the scans may delete.
#include "transfers/ZorvaneUploadStateStore.hpp"

#include "platform/concurrency/Task.hpp"
#include "support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <functional>
#include <limits>
#include <set>

using namespace kestrune;
using kestrune::testing::listTree;
using kestrune::testing::readFile;
using kestrune::testing::RedirectedRoots;
using kestrune::testing::TemporaryDirectory;
using kestrune::testing::writeFile;

namespace fs = std::filesystem;

namespace {

// In milliseconds, the unit of the store's clock and of the times in the records.
constexpr std::int64_t day = 86'400'000;
// Ids are 32 lower-case hex digits. save refuses other shapes, as the upper-case id in a later
// test shows, and the file name is the id plus ".json".
const std::string idA = "0123456789abcdef0123456789abcdef";
const std::string idB = "fedcba9876543210fedcba9876543210";
const std::string idC = "00000000000000000000000000000c0c";

// Fills what a record needs and leaves the optional fields unset. The default update time equals
// the fixture's starting clock, so such a record has age zero until a test moves the clock.
ZorvaneUploadState minimalState(const std::string& stateId, std::int64_t updatedAtMs = 1'700'000'000'000) {
    ZorvaneUploadState state;
    state.stateId = stateId;
    state.sourceKey = "photos:space-1::ABC/L0/001";
    state.contentKey = "content-key";
    state.phase = ZorvaneUploadPhase::creating;
    state.uploadKey = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
    state.spaceId = "space-1";
    state.sourceKind = ZorvaneUploadSourceKind::photoAsset;
    state.sourceLocator = "ABC/L0/001";
    state.name = "IMG_0001.HEIC";
    state.size = 20'000'000;
    state.mime = "image/heic";
    state.wholeSha256 = std::string(64, 'e');
    state.accountId = "acct-1";
    state.createdAtMs = 1'699'999'999'000;
    state.updatedAtMs = updatedAtMs;
    return state;
}

// Returns the raw bytes without decoding them, so key order, escapes and spacing can be compared
// exactly.
std::string fileText(const fs::path& path) {
    const auto bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// The mask drops the file type but keeps the set-id and sticky bits, so a comparison with 0700
// also shows that none of those is set.
mode_t permissions(const fs::path& path) {
    struct stat info {};
    // ASSERT cannot be used in a function that returns a value. After a failed stat the zeroed
    // struct gives mode 0, which matches none of the expected modes.
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// A store on a temporary folder whose clock the test sets.
class UploadStateStoreTest : public ::testing::Test {
protected:
    // The fixture only names this folder and does not create it; the first save does. Tests that
    // place files by hand before any save have to create it themselves, and names() throws while
    // it is absent.
    fs::path folder() const { return directory.path() / "upload-state"; }
    fs::path stateFile(const std::string& id) const { return folder() / (id + ".json"); }
    std::set<std::string> names() const {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder())) found.insert(entry.path().filename().string());
        return found;
    }

    // The order of these three members matters: the store's initializer calls folder(), which
    // reads directory, and its clock reads now. Both must be built before the store and outlive
    // it.
    TemporaryDirectory directory;
    // Atomic because tasks on other threads call the store, and so read this clock, in the
    // concurrent tests.
    std::atomic<std::int64_t> now{1'700'000'000'000};
    ZorvaneUploadStateStore store{folder(), [this] { return now.load(); }};
};

TEST_F(UploadStateStoreTest, TheFileIsOneCompactLineWithSortedKeysNamedAfterTheFields) {
    ZorvaneUploadState full = minimalState(idA);
    full.phase = ZorvaneUploadPhase::uploading;
    full.uploadId = "up-9";
    full.parentId = "folder/7";
    full.sourceKind = ZorvaneUploadSourceKind::securityScoped;
    // The values here are chosen for the encoder: slashes and a space in the path, a negative
    // capture time and a non-ASCII letter in the time zone.
    full.sourceLocator = "/home/ada/Pictures/a b.heic";
    full.bookmarkBase64 = "Ym9vaw==";
    full.browserMtime = 1'699'999'000'123;
    full.captureTime = -5;
    full.captureTimezone = "Europe/Zürich";
    full.chunkSize = 8'388'608;
    full.confirmedBytes = 16'777'216;
    full.itemId = "item-1";
    full.serverSha256 = std::string(64, 'f');
    store.save(full);

    const std::string e64(64, 'e');
    const std::string f64(64, 'f');
    // The text is compared byte for byte. Keys are in sorted order, a slash is written as \/, the
    // ü stays plain UTF-8, and a version key appears that is not set through the state object.
    EXPECT_EQ(fileText(stateFile(idA)),
              R"({"accountId":"acct-1","bookmarkBase64":"Ym9vaw==","browserMtime":1699999000123,"captureTime":-5,)"
              R"("captureTimezone":"Europe\/Zürich","chunkSize":8388608,"confirmedBytes":16777216,)"
              R"("contentKey":"content-key","createdAtMs":1699999999000,"itemId":"item-1","mime":"image\/heic",)"
              R"("name":"IMG_0001.HEIC","parentId":"folder\/7","phase":"uploading","serverSha256":")" +
                  f64 +
                  R"(","size":20000000,"sourceKey":"photos:space-1::ABC\/L0\/001","sourceKind":"securityScoped",)"
                  R"("sourceLocator":"\/home\/ada\/Pictures\/a b.heic","spaceId":"space-1","stateId":")" +
                  idA +
                  R"(","updatedAtMs":1700000000000,"uploadId":"up-9","uploadKey":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",)"
                  R"("version":1,"wholeSha256":")" +
                  e64 + R"("})");
    // Reading the record back through a lookup checks the other direction: escapes, the negative
    // number and every optional field must decode to the same values.
    EXPECT_EQ(store.latestStateBySourceKey(full.sourceKey, "acct-1"), full);

    // Saving again with the optional fields gone replaces the whole file: no key of the old record stays.
    const ZorvaneUploadState minimal = minimalState(idA);
    store.save(minimal);
    // Unset optional fields are left out and not written as null, while chunkSize and
    // confirmedBytes are not optional and appear as 0.
    EXPECT_EQ(fileText(stateFile(idA)),
              R"({"accountId":"acct-1","chunkSize":0,"confirmedBytes":0,"contentKey":"content-key",)"
              R"("createdAtMs":1699999999000,"mime":"image\/heic","name":"IMG_0001.HEIC","phase":"creating",)"
              R"("size":20000000,"sourceKey":"photos:space-1::ABC\/L0\/001","sourceKind":"photoAsset",)"
              R"("sourceLocator":"ABC\/L0\/001","spaceId":"space-1","stateId":")" +
                  idA +
                  R"(","updatedAtMs":1700000000000,"uploadKey":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","version":1,)"
                  R"("wholeSha256":")" +
                  e64 + R"("})");
    EXPECT_EQ(store.latestStateBySourceKey(minimal.sourceKey, "acct-1"), minimal);

    // Private data: the folder the save made is 0700, the record 0600, and no temporary file is left.
    EXPECT_EQ(permissions(folder()), 0700u);
    EXPECT_EQ(permissions(stateFile(idA)), 0600u);
    EXPECT_EQ(names(), std::set<std::string>{idA + ".json"});
}

TEST_F(UploadStateStoreTest, RecordsSurviveARestartAndLookupsFindTheNewestOfTheAccount) {
    // All three records share one source key. The newest of all belongs to the other account, so a
    // lookup that chose the newest before filtering by account would get it wrong.
    ZorvaneUploadState older = minimalState(idA, now - 2000);
    ZorvaneUploadState newer = minimalState(idB, now - 1000);
    ZorvaneUploadState otherAccount = minimalState(idC, now);
    otherAccount.accountId = "acct-2";
    newer.contentKey = "other-content";
    for (const auto& state : {older, newer, otherAccount}) store.save(state);

    // A new store object on the same folder, as after the application started again.
    ZorvaneUploadStateStore restarted(folder(), [this] { return now.load(); });
    // Both records of acct-1 match, and the one updated 1000 ms ago beats the one updated 2000 ms
    // ago.
    EXPECT_EQ(restarted.latestStateBySourceKey(older.sourceKey, "acct-1"), newer);
    // The other account's record has this content key too and is newer, yet the older record must
    // win because it is the only match within acct-1.
    EXPECT_EQ(restarted.latestStateByContentKey("content-key", "acct-1"), older);
    EXPECT_EQ(restarted.latestStateByContentKey("other-content", "acct-1"), newer);
    EXPECT_EQ(restarted.latestStateBySourceKey(older.sourceKey, "acct-2"), otherAccount);
    EXPECT_EQ(restarted.latestStateBySourceKey(older.sourceKey, ""), std::nullopt) << "an empty account finds nothing";
    EXPECT_EQ(restarted.latestStateBySourceKey("photos:space-2::ABC/L0/001", "acct-1"), std::nullopt);
    EXPECT_EQ(restarted.latestStateByContentKey(older.sourceKey, "acct-1"), std::nullopt) << "keys are not mixed";

    restarted.deleteState(idB);
    restarted.deleteState(idB);  // already gone: nothing to report
    // The delete went through one store object and the question goes to the other. The answer
    // falls back to the older record, so lookups have to look at the folder and not at a list kept
    // in memory.
    EXPECT_EQ(store.latestStateBySourceKey(older.sourceKey, "acct-1"), older);
}

TEST_F(UploadStateStoreTest, RecordsExpireByPhaseAndAgeOnTheStoresClock) {
    const std::int64_t open = ZorvaneUploadStateStore::defaultOpenTTLMs;
    const std::int64_t committed = ZorvaneUploadStateStore::defaultCommittedTTLMs;
    // Pins both lifetimes first, because the row names below speak of 7 and 30 days.
    ASSERT_EQ(open, 7 * day);
    ASSERT_EQ(committed, 30 * day);
    // The smallest value is there for the arithmetic: now minus it does not fit in 64 bits, so an
    // age worked out by plain subtraction would overflow. The row still has to come out as
    // expired.
    const std::int64_t minimum = std::numeric_limits<std::int64_t>::min();
    const std::int64_t maximum = std::numeric_limits<std::int64_t>::max();
    // Each row gives a phase, an update time and whether the record survives. The limit itself
    // still counts as fresh and one millisecond more does not. The committed record of 8 days
    // would be gone under the 7-day limit, so it shows that the phase selects the lifetime. A time
    // in the future is never too old.
    const struct {
        const char* name;
        ZorvaneUploadPhase phase;
        std::int64_t updatedAtMs;
        bool kept;
    } rows[] = {
        {"uploading, exactly 7 days old", ZorvaneUploadPhase::uploading, now - open, true},
        {"uploading, 1 ms older", ZorvaneUploadPhase::uploading, now - open - 1, false},
        {"creating, 1 ms older", ZorvaneUploadPhase::creating, now - open - 1, false},
        {"finalizing, 1 ms older", ZorvaneUploadPhase::finalizing, now - open - 1, false},
        {"committed, 8 days old", ZorvaneUploadPhase::committed, now - 8 * day, true},
        {"committed, exactly 30 days old", ZorvaneUploadPhase::committed, now - committed, true},
        {"committed, 1 ms older", ZorvaneUploadPhase::committed, now - committed - 1, false},
        {"from the future", ZorvaneUploadPhase::uploading, now + 365 * day, true},
        {"damaged time far in the past", ZorvaneUploadPhase::uploading, minimum, false},
        {"damaged time far in the future", ZorvaneUploadPhase::committed, maximum, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ZorvaneUploadState state = minimalState(idA, row.updatedAtMs);
        state.phase = row.phase;
        // This relies on save storing updatedAtMs as given. If it stamped the current time, no row
        // could ever be expired.
        store.save(state);
        store.pruneExpired();
        EXPECT_EQ(fs::exists(stateFile(idA)), row.kept);
        // A lookup prunes first: an expired record is never found.
        store.save(state);
        // Saved again because the prune above may have deleted the file; this time the lookup
        // alone has to drop the expired record.
        EXPECT_EQ(store.latestStateBySourceKey(state.sourceKey, "acct-1").has_value(), row.kept);
    }

    // The clock moving on expires a record that was fresh.
    store.deleteState(idA);
    ZorvaneUploadState state = minimalState(idB, now);
    store.save(state);
    // The record is in phase creating, so the 7-day lifetime applies. At exactly 604,800,000 ms it
    // is still found; the next millisecond ends it, and the lookup that misses it also deletes the
    // file.
    now += open;
    EXPECT_EQ(store.latestStateBySourceKey(state.sourceKey, "acct-1"), state);
    now += 1;
    EXPECT_EQ(store.latestStateBySourceKey(state.sourceKey, "acct-1"), std::nullopt);
    EXPECT_FALSE(fs::exists(stateFile(idB)));
}

TEST_F(UploadStateStoreTest, ScansDeleteOnlyFilesOfTheirOwnMaking) {
    // Each broken variant below starts from this valid record and changes one thing, so a deletion
    // can be put down to that one flaw.
    const ZorvaneUploadState valid = minimalState(idA);
    nlohmann::json versionTwo = valid.toJson();
    versionTwo["version"] = 2;
    nlohmann::json withoutHash = valid.toJson();
    withoutHash.erase("wholeSha256");
    nlohmann::json emptyAccount = valid.toJson();
    emptyAccount["accountId"] = "";
    nlohmann::json sizeAsText = valid.toJson();
    sizeAsText["size"] = "20000000";
    nlohmann::json unknownPhase = valid.toJson();
    unknownPhase["phase"] = "paused";
    // An upload id can go into a request path unless it would name no resource or another one.
    auto withUploadID = [](std::string stateId, std::string uploadId) {
        // Encodes the state directly instead of saving it, so that ids which a scan must reject
        // can still be put on disk.
        ZorvaneUploadState state = minimalState(stateId);
        state.phase = ZorvaneUploadPhase::uploading;
        state.uploadId = uploadId;
        return state.encoded();
    };
    // The upper-case stem is not taken for one of the store's names, so that file stays even with
    // broken content. The short lower-case stem is taken for one and goes.
    const std::string upperId = "0123456789ABCDEF0123456789ABCDEF";
    const std::string shortId = "0123456789abcdef";
    const std::string uuid = "1B4E28BA-2FA1-11D2-883F-0016D3CCA427";

    // Two questions decide each row. The name tells whether the file is the store's at all;
    // foreign names are kept by every operation. For an id-shaped name the scans then judge the
    // content and keep what decodes, while remove all deletes it either way. That is why the valid
    // record under another id is kept in one column and not in the other.
    const struct {
        const char* name;
        std::string fileName;
        std::string content;
        bool keptByScans;      // prune and lookup
        bool keptByRemoveAll;  // sign-out
    } rows[] = {
        {"not JSON, id-shaped", idB + ".json", "{not json", false, false},
        {"version 2", idB + ".json", versionTwo.dump(), false, false},
        {"without wholeSha256", idB + ".json", withoutHash.dump(), false, false},
        {"empty account", idB + ".json", emptyAccount.dump(), false, false},
        {"size as text", idB + ".json", sizeAsText.dump(), false, false},
        {"unknown phase", idB + ".json", unknownPhase.dump(), false, false},
        {"empty upload id", idB + ".json", withUploadID(idB, ""), false, false},
        {"upload id \".\"", idB + ".json", withUploadID(idB, "."), false, false},
        {"upload id \"..\"", idB + ".json", withUploadID(idB, ".."), false, false},
        {"upload id that encodes into one segment", idB + ".json", withUploadID(idB, "../a b/?"), true, false},
        {"16-character id", shortId + ".json", "[]", false, false},
        {"upper-case hex stem", upperId + ".json", "{not json", true, true},
        {"pending download link", "pending-download-link.json", R"({"fingerprint":"f","clientKey":"k"})", true, true},
        {"foreign JSON", "settings.json", "{}", true, true},
        {"other extension", idB + ".txt", "hello", true, true},
        {"valid record under another id", idB + ".json", valid.encoded(), true, false},
        {"leftover of an interrupted save", idB + "." + uuid + ".tmp", "{\"vers", false, false},
        {"leftover written through a hidden name", "." + idB + ".json." + uuid + ".tmp", "", false, false},
        {"someone else's temporary file", ".pending-download-link.json." + uuid + ".tmp", "", true, true},
        {"temporary file without a name", "..tmp", "", true, true},
    };
    using Operation = std::function<void(ZorvaneUploadStateStore&)>;
    // None of the lookups is meant to find anything; they are here for the pruning they do first.
    // Remove all comes last and is the one operation that uses the second column.
    const std::pair<const char*, Operation> scans[] = {
        {"prune", [](ZorvaneUploadStateStore& s) { s.pruneExpired(); }},
        {"lookup by source", [&](ZorvaneUploadStateStore& s) { (void)s.latestStateBySourceKey(valid.sourceKey, "x"); }},
        {"lookup by content", [&](ZorvaneUploadStateStore& s) { (void)s.latestStateByContentKey("c", "acct-1"); }},
        {"remove all", [](ZorvaneUploadStateStore& s) { s.removeAll(); }},
    };
    for (const auto& [scanName, scan] : scans) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(scanName) + ": " + row.name);
            // No save has made the folder yet, and writeFile needs it to exist.
            fs::create_directories(folder());
            writeFile(folder() / row.fileName, row.content);
            scan(store);
            // The choice goes by the scan's name, so this text must match the entry in the table
            // above.
            const bool kept = std::string(scanName) == "remove all" ? row.keptByRemoveAll : row.keptByScans;
            EXPECT_EQ(fs::exists(folder() / row.fileName), kept);
            // Leaves the folder empty for the next row, which may use the same file name. Removing
            // a file that the scan already deleted is not an error.
            fs::remove(folder() / row.fileName);
        }
    }

    // A record copied under another id is never found and never expires.
    writeFile(stateFile(idB), valid.encoded());
    // A year is longer than both lifetimes, so a record that was judged by age would be gone now.
    now += 365 * day;
    EXPECT_EQ(store.latestStateBySourceKey(valid.sourceKey, "acct-1"), std::nullopt);
    EXPECT_TRUE(fs::exists(stateFile(idB)));

    // A folder that happens to carry a state file's name is never removed.
    fs::create_directory(stateFile(idC));
    // Both the scan by content and the removal by name have to leave the directory alone, so each
    // is run once.
    store.pruneExpired();
    store.removeAll();
    EXPECT_TRUE(fs::is_directory(stateFile(idC)));
}

TEST_F(UploadStateStoreTest, RemoveAllTakesEveryStateAndLeavesTheRest) {
    for (const auto& id : {idA, idB}) store.save(minimalState(id));
    ZorvaneUploadState named = minimalState("x");
    // Written by hand because save refuses a stateId that is not id-shaped. The file name matches
    // the stateId inside, and that match is enough for remove all to treat it as the store's own.
    nlohmann::json ownName = named.toJson();
    ownName["stateId"] = "upload-x";  // a valid record named after its own, not id-shaped, stateId
    writeFile(folder() / "upload-x.json", ownName.dump());
    writeFile(folder() / (idC + ".1B4E28BA-2FA1-11D2-883F-0016D3CCA427.tmp"), "{");
    writeFile(folder() / "pending-download-link.json", R"({"fingerprint":"f","clientKey":"k"})");
    // Valid JSON but no state record, and not id-shaped, so nothing marks it as the store's.
    writeFile(folder() / "notes.json", "{}");

    store.removeAll();
    EXPECT_EQ(names(), (std::set<std::string>{"notes.json", "pending-download-link.json"}));
    store.removeAll();  // nothing left of its own: nothing to report

    // A folder that cannot be listed yields nothing and fails nothing.
    ZorvaneUploadStateStore missing(directory / "absent");
    missing.removeAll();
    // Prune, delete and lookup run on the absent folder too. None of them may throw, and none may
    // create it, as the last check confirms.
    missing.pruneExpired();
    missing.deleteState(idA);
    EXPECT_EQ(missing.latestStateBySourceKey("k", "acct-1"), std::nullopt);
    EXPECT_FALSE(fs::exists(directory / "absent"));
}

TEST_F(UploadStateStoreTest, AFailedSaveLeavesThePreviousFileAndNoLeftover) {
    const ZorvaneUploadState saved = minimalState(idA);
    store.save(saved);
    // Kept as text so that the check after all the failed saves can show that not one byte
    // changed.
    const std::string before = fileText(stateFile(idA));

    ZorvaneUploadState notText = saved;
    notText.name = std::string("IMG_\xff\xfe.HEIC");  // not UTF-8: cannot be encoded
    // With another time the failed record differs from the saved one in a valid field as well, so
    // any write that got through would show in the file.
    notText.updatedAtMs += 1;
    EXPECT_ANY_THROW(store.save(notText));

    // An id that is no id would name a file elsewhere.
    for (const std::string id : {"../escape", "", "0123456789ABCDEF0123456789ABCDEF", "abc/def"}) {
        SCOPED_TRACE(id);
        ZorvaneUploadState strange = saved;
        // The first id would resolve to escape.json beside the state folder, which is the path
        // checked further down. The others are empty, upper-case, or hold a slash.
        strange.stateId = id;
        EXPECT_THROW(store.save(strange), std::invalid_argument);
        // Delete handles a bad id differently from save: it does nothing and does not throw.
        store.deleteState(id);
    }
    EXPECT_EQ(fileText(stateFile(idA)), before);
    EXPECT_EQ(names(), std::set<std::string>{idA + ".json"});
    EXPECT_FALSE(fs::exists(directory.path() / "escape.json"));

    // The folder cannot be made: the file system's error, nothing written.
    writeFile(directory / "blocked", "a file, not a folder");
    ZorvaneUploadStateStore blocked(directory / "blocked" / "upload-state");
    EXPECT_THROW(blocked.save(saved), fs::filesystem_error);
}

TEST_F(UploadStateStoreTest, AReaderSeesTheOldOrTheNewRecordNeverAMix) {
    // The two records differ in length by about 4000 bytes under the same id. Writing in place
    // would expose a cut-off file or old bytes after new ones, and neither equals one of these
    // two.
    ZorvaneUploadState small = minimalState(idA);
    ZorvaneUploadState large = minimalState(idA);
    large.sourceLocator = std::string(4000, 'L');
    large.captureTimezone = "America/Argentina/Buenos_Aires";
    // The reader opens the file directly and does not allow for it being absent, so it must exist
    // before the task starts.
    store.save(small);

    std::atomic<bool> stop{false};
    Task<int> reader([&] {
        int reads = 0;
        while (!stop) {
            const auto bytes = readFile(stateFile(idA));
            const ZorvaneUploadState seen = ZorvaneUploadState::decode(bytes);  // throws on a partial file
            // A failure here, or in decode, ends the task and is rethrown by reader.value() in the
            // test's thread.
            if (seen != small && seen != large) throw std::runtime_error("a record that was never saved");
            ++reads;
        }
        return reads;
    });
    // Starts with the large record and alternates, so every save replaces the file with one of a
    // different size.
    for (int i = 0; i < 60; ++i) store.save(i % 2 == 0 ? large : small);
    stop = true;
    // Stop is set first, because value() waits for the loop to end. A count above zero shows that
    // the reader did read while it ran.
    EXPECT_GT(reader.value(), 0);
    EXPECT_EQ(names(), std::set<std::string>{idA + ".json"});
}

// Every client builds its own store on the one folder, so two windows or two processes save and
// scan side by side: a scan must never take another store's save in progress for a leftover.
TEST_F(UploadStateStoreTest, TwoStoresOnOneFolderNeverFailEachOthersSaves) {
    constexpr int kSaves = 200;
    ZorvaneUploadStateStore other(folder(), [this] { return now.load(); });
    // Failures are gathered as text and returned instead of being asserted inside the task. The
    // comparison with an empty string then prints every message at once.
    const auto run = [&](ZorvaneUploadStateStore& mine, const std::string& id) {
        std::string failures;
        ZorvaneUploadState state = minimalState(id);
        for (int i = 0; i < kSaves; ++i) {
            // Changes the content each round, so no save writes the same record twice.
            state.confirmedBytes = i;
            try {
                mine.save(state);
            } catch (const std::exception& error) {
                failures += std::string(error.what()) + "\n";
            }
            // Each lookup scans the folder while the other store saves.
            if (mine.latestStateBySourceKey(state.sourceKey, "acct-1") == std::nullopt) {
                failures += "lookup found nothing\n";
            }
        }
        return failures;
    };
    Task<std::string> first([&] { return run(store, idA); });
    Task<std::string> second([&] { return run(other, idB); });
    EXPECT_EQ(first.value(), "");
    EXPECT_EQ(second.value(), "");
    // Two records and nothing else: no save left its temporary file behind.
    EXPECT_EQ(names(), (std::set<std::string>{idA + ".json", idB + ".json"}));
}

// A scan that finds the folder locked by a save (here: held by the test, as a save of another
// process would) cannot know which temporary files are in progress, so it takes only old ones;
// once the folder is free, every leftover goes.
TEST_F(UploadStateStoreTest, AScanWhileASaveHoldsTheFolderSparesRecentTemporaryFiles) {
    fs::create_directories(folder());
    // These carry the name of a save's temporary file: id, UUID, ".tmp". The recent one could
    // belong to a save still running.
    const fs::path recent = folder() / (idA + ".1B4E28BA-2FA1-11D2-883F-0016D3CCA427.tmp");
    const fs::path old = folder() / (idB + ".1B4E28BA-2FA1-11D2-883F-0016D3CCA427.tmp");
    writeFile(recent, "{\"vers");
    writeFile(old, "{\"vers");
    struct timespec times[2];
    // One hour back on the real clock, since a new file gets its times from the system and not
    // from the fixture's fixed clock.
    times[0].tv_sec = times[1].tv_sec = ::time(nullptr) - 3600;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, old.c_str(), times, 0), 0);

    // The test opens the folder for itself. A flock lock belongs to the open file description, so
    // it stands against the store's own lock attempt even inside one process.
    const int held = ::open(folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // A shared lock, as a save would hold. It blocks an exclusive lock but not another shared one,
    // which is why the save further down can still go through.
    ASSERT_EQ(::flock(held, LOCK_SH), 0);
    using Scan = std::function<void()>;
    const std::pair<const char*, Scan> scans[] = {
        {"prune", [&] { store.pruneExpired(); }},
        {"lookup", [&] { (void)store.latestStateBySourceKey("k", "acct-1"); }},
        {"remove all", [&] { store.removeAll(); }},
    };
    for (const auto& [what, scan] : scans) {
        SCOPED_TRACE(what);
        // The previous scan deleted this file, so each round makes it again. Writing sets a fresh
        // modification time, so the old one has to be put back afterwards.
        writeFile(old, "{");
        ASSERT_EQ(::utimensat(AT_FDCWD, old.c_str(), times, 0), 0);
        scan();
        // Remove all runs here as well, so even that must spare a temporary file that may be in
        // use.
        EXPECT_TRUE(fs::exists(recent));
        EXPECT_FALSE(fs::exists(old));
    }
    // A save goes on beside the held lock: saves share it.
    store.save(minimalState(idC));
    ::close(held);

    // Closing the only descriptor dropped the lock. The same recent file that survived three scans
    // now goes, and only the record saved meanwhile stays.
    store.pruneExpired();
    EXPECT_EQ(names(), std::set<std::string>{idC + ".json"});
}

// A file that merely cannot be read this time (no descriptor left to open it, an I/O error while
// reading it) is no broken record and must survive; the lookup only finds nothing until it can
// read again. Each failure is made in a child, by a system-call filter that fails the opening of
// files (folders still open) or every read.
TEST_F(UploadStateStoreTest, AFileThatCannotBeReadNowIsKept) {
#if !defined(__x86_64__)
    GTEST_SKIP() << "the system-call filter is written for x86-64";
#else
    const ZorvaneUploadState saved = minimalState(idA);
    store.save(saved);
    // A seccomp filter returns the errno in the low bits of its result, so the error code is
    // combined with the action.
    constexpr std::uint32_t failOpen = SECCOMP_RET_ERRNO | EMFILE;
    constexpr std::uint32_t failRead = SECCOMP_RET_ERRNO | EIO;
    // A BPF jump counts the instructions to skip, first if true, then if false. In the first row
    // any call but openat skips 4 and lands on the closing ALLOW; for openat the flags are loaded,
    // and without O_DIRECTORY one more skip reaches the failure. In the second row each of the
    // four read calls skips to the last instruction: 4 from the first, 3 from the second and so
    // on. Adding or removing an instruction means recounting these.
    const struct {
        const char* what;
        std::vector<sock_filter> rules;  // run on the system call number
    } rows[] = {
        {"no descriptor for the file",
         {
             BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 4),
             BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
             BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, O_DIRECTORY, 0, 1),
             BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
             BPF_STMT(BPF_RET | BPF_K, failOpen),
         }},
        {"reading fails",
         {
             BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_read, 4, 0),
             BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_pread64, 3, 0),
             BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_readv, 2, 0),
             BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_preadv, 1, 0),
             BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
             BPF_STMT(BPF_RET | BPF_K, failRead),
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // System call numbers depend on the architecture, so that is checked first: x86-64 skips
        // the ALLOW and loads the call number, any other architecture is let through. The row's
        // rules expect that number to be loaded already.
        std::vector<sock_filter> program = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        };
        program.insert(program.end(), row.rules.begin(), row.rules.end());
        // The row for opening files jumps past its own end, so this instruction has to follow it
        // directly.
        program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
        // Runs in a child process only, since an installed filter cannot be taken off again. Exit
        // status 3 means no filter could be set, 1 a wrong result, and 0 that every round passed.
        const auto lookUpUnderTheFilter = [&] {
            const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
            // Without the no-new-privileges flag the kernel refuses a filter from an unprivileged
            // process, so this call comes first.
            if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
                ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) {
                std::fprintf(stderr, "no filter\n");
                std::_Exit(3);
            }
            // Each round needs a lookup that finds nothing and a file that still exists after the
            // prune. The existence check asks for the file's status and opens nothing, so the
            // filter does not disturb it.
            for (int round = 0; round < 3; ++round) {
                const auto found = store.latestStateBySourceKey(saved.sourceKey, "acct-1");
                store.pruneExpired();
                if (found || !fs::exists(stateFile(idA))) {
                    std::fprintf(stderr, "%s\n", found ? "read a record it could not read" : "deleted");
                    std::_Exit(1);
                }
            }
            std::_Exit(0);
        };
        // The statement runs in the child, and the empty pattern accepts any error output, so the
        // exit status alone decides.
        EXPECT_EXIT(lookUpUnderTheFilter(), ::testing::ExitedWithCode(0), "");
        // The test's own process has no filter, so the same store finds the record again,
        // unchanged by the child's attempts.
        EXPECT_EQ(store.latestStateBySourceKey(saved.sourceKey, "acct-1"), saved);
    }

    // Whole bytes that do not decode are a broken record, and only those are removed.
    writeFile(stateFile(idB), "{\"version\":1");
    writeFile(stateFile(idC), std::string(2 * 1024 * 1024, ' '));  // far larger than any record
    store.pruneExpired();
    // Both undecodable files are gone and the record that was only unreadable for a while is still
    // there, which separates the two cases.
    EXPECT_EQ(names(), std::set<std::string>{idA + ".json"});
#endif
}

TEST(UploadStateStoreLocation, DefaultFolderIsUnderTheDataHome) {
    // Must come before the first call to defaultDirectory, so that the path resolves inside the
    // redirected root and not in the user's real data folder.
    RedirectedRoots roots;
    EXPECT_EQ(ZorvaneUploadStateStore::defaultDirectory(), roots.root() / "data" / "KestruneIOS" / "upload-state");
    EXPECT_TRUE(fs::is_directory(roots.root() / "data")) << "the data home is made when missing";
    ZorvaneUploadStateStore store(ZorvaneUploadStateStore::defaultDirectory());
    store.save(minimalState(idA));
    // The listing covers the whole data folder, so it also shows that the save wrote nothing
    // beside its own record.
    EXPECT_EQ(listTree(roots.root() / "data"),
              (std::vector<std::string>{"KestruneIOS", "KestruneIOS/upload-state",
                                        "KestruneIOS/upload-state/" + idA + ".json"}));

    // Seconds are multiplied by 1000 and cut off: 1,700,000,000.1239 gives 1,700,000,000,123. For
    // -1.5009 the product is -1500.9, which becomes -1500, where rounding down would give -1501.
    // Values beyond 64 bits stop at the nearest limit, because converting such a double directly
    // is undefined in C++.
    const struct {
        double seconds;
        std::int64_t milliseconds;
    } rows[] = {
        {1'700'000'000.1239, 1'700'000'000'123},
        {-1.5009, -1500},  // toward zero, not down
        {0, 0},
        {1e300, std::numeric_limits<std::int64_t>::max()},
        {-1e300, std::numeric_limits<std::int64_t>::min()},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ZorvaneUploadStateStore::millisecondsSince1970(row.seconds), row.milliseconds) << row.seconds;
    }
}

}  // namespace
