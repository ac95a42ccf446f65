// The windows' snapshot records and files: the JSON shape, what loading accepts, clamps and cuts,
// the size cap on both sides, the file names, and what a save refuses to write.
#include "restoration/SceneSnapshotStore.hpp"

#include "platform/crypto/Sha256.hpp"
#include "support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <limits>
#include <thread>

using namespace kestrune;
using kestrune::testing::readFile;
using kestrune::testing::RedirectedRoots;
using kestrune::testing::TemporaryDirectory;
using kestrune::testing::writeFile;

namespace fs = std::filesystem;
using Route = CollectionRoute;
using nlohmann::json;

namespace {

// Neither value can be written as a JSON number. They are used to make saving throw and to call
// the column clamp directly.
constexpr double infinity = std::numeric_limits<double>::infinity();
const double notANumber = std::numeric_limits<double>::quiet_NaN();

// Sets every field to something other than its default, so a field lost in saving or loading shows
// up as a difference. The values stay inside the loading limits (columns 2 to 10, at most 8
// routes), otherwise a round trip would alter them. The drafts include a character of several
// UTF-8 bytes.
SceneSnapshot fullSnapshot() {
    SceneSnapshot snapshot = SceneSnapshot::initial("acct-1", RestorationSection::collections);
    snapshot.collectionPath = {Route::personalAlbum("a1"), Route::sharedAlbum("s1"), Route::recent()};
    snapshot.photoSort = "added";
    snapshot.photoFilter = "videos";
    snapshot.photoColumns = 3.5;
    snapshot.gridAnchors = {{"photos", "item-9"}, {"personal:a1", "item-3"}};
    snapshot.viewedItems = {{"map", "item-4"}};
    snapshot.drafts = {{"album.open", "1"}, {"album.name", "Trip ✈"}};
    snapshot.mapRegion = std::vector<double>{47.5, 8.25, 0.5, 0.75};
    return snapshot;
}

std::string text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A valid snapshot of `account` whose text is exactly `size` bytes long.
std::string snapshotTextOfSize(std::size_t size, const std::string& account = "acct-1") {
    SceneSnapshot snapshot = SceneSnapshot::initial(account, RestorationSection::photos);
    // The entry must exist before measuring, so that its key, quotes and colon are already part of
    // the base length.
    snapshot.drafts["album.name"] = "";
    const std::size_t base = snapshot.encoded().size();
    // Each 'x' is one byte and needs no escaping, so the text grows by exactly the length of the
    // name: from a base of 200, a size of 1,000 would take 800 of them. The size must be at least
    // the base, since the unsigned subtraction would wrap.
    snapshot.drafts["album.name"] = std::string(size - base, 'x');
    std::string encoded = snapshot.encoded();
    EXPECT_EQ(encoded.size(), size);
    return encoded;
}

// The full record's JSON with one member changed (or erased when `value` is absent).
std::string withMember(const std::string& name, std::optional<json> value) {
    json object = json::parse(fullSnapshot().encoded());
    // An absent value and a JSON null are different cases: the first erases the member, the second
    // leaves it present as null.
    if (value) {
        object[name] = *value;
    } else {
        object.erase(name);
    }
    return object.dump();
}

// JSON has no infinity; a number beyond the double range is the nearest a file comes to one.
std::string withColumnsText(const std::string& number) {
    // The nine digits are a marker to be swapped in the finished text, because a number such as
    // 1e999 does not fit the double a json value holds. The marker must occur nowhere else in the
    // record.
    std::string body = withMember("photoColumns", 123456789);
    return body.replace(body.find("123456789"), 9, number);
}

std::string withPath(const json& path) { return withMember("collectionPath", path); }

// Identifiers count up from "a0", so the last one left after a cut tells which end was cut: eight
// kept from the front end in "a7".
json routes(std::size_t count) {
    json path = json::array();
    for (std::size_t i = 0; i < count; ++i) path.push_back(Route::personalAlbum("a" + std::to_string(i)).toJson());
    return path;
}

// lstat does not follow a symbolic link, so a link is reported as a link and not as its target. If
// the call fails, the test records a failure and the mode is 0.
mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode;
}

// What sits at a path, to show that loading left it alone.
struct Entry {
    mode_t mode = 0;
    std::string bytes;
    bool operator==(const Entry&) const = default;
};

// Contents are read only from a regular file, since opening a FIFO here would block. For a link
// its target path is recorded, and for a directory or FIFO the mode alone.
Entry entryAt(const fs::path& path) {
    Entry entry;
    entry.mode = modeOf(path);
    if (S_ISREG(entry.mode)) entry.bytes = text(readFile(path));
    if (S_ISLNK(entry.mode)) entry.bytes = fs::read_symlink(path).string();
    return entry;
}

// Loads on a helper thread so that a load blocking on the path fails the test instead of hanging it.
std::optional<SceneSnapshot> loadGuarded(const SceneSnapshotStore& store, const std::string& key,
                                            const std::string& account) {
    // The task captures its arguments by reference. That holds because the thread is joined before
    // this function returns.
    std::packaged_task<std::optional<SceneSnapshot>()> task([&] { return store.load(key, account); });
    // The future has to be taken before the task is moved into the thread.
    auto result = task.get_future();
    std::thread loader(std::move(task));
    if (result.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "load blocked on " << store.fileURL(key);
        // A reader stuck on a FIFO wakes once a writer opens and closes it.
        const int fd = ::open(store.fileURL(key).c_str(), O_WRONLY | O_NONBLOCK);
        // With O_NONBLOCK, opening a FIFO that has no reader fails at once instead of blocking, so
        // a negative descriptor is expected when nobody is waiting.
        if (fd >= 0) ::close(fd);
    }
    // A joinable thread must not be destroyed, so the join comes first on every path. After it,
    // get() returns the result or rethrows what the load threw.
    loader.join();
    return result.get();
}

class SceneSnapshotStoreTest : public ::testing::Test {
protected:
    TemporaryDirectory directory;
    // Declared after the directory because its path is built from it; members are initialised in
    // declaration order.
    SceneSnapshotStore store{directory / "SceneRestoration"};
    const std::string key = "3F2504E0-4F89-41D3-9A0C-0305E82C3301";
    fs::path file() const { return store.fileURL(key); }
};

}  // namespace

// Pins the exact text, because files already on disk have to remain readable. A route is an object
// with one member named after its kind, and an album's identifier sits under "_0" inside it.
TEST_F(SceneSnapshotStoreTest, TheJsonShapeIsCompactInFieldOrderWithOneMemberPerRoute) {
    SceneSnapshot snapshot;
    snapshot.collectionPath = {Route::personalAlbum("a1"), Route::sharedAlbum("s1"), Route::recent(),
                               Route::links(),           Route::map(),             Route::people()};
    // A whole number is still written as 4.0, since columns are a double. The expected text also
    // has no mapRegion member, as an unset region is left out and not written as null.
    snapshot.photoColumns = 4;
    EXPECT_EQ(snapshot.encoded(),
              R"({"version":1,"accountID":"","section":"photos","collectionPath":[{"personalAlbum":{"_0":"a1"}},)"
              R"({"sharedAlbum":{"_0":"s1"}},{"recent":{}},{"links":{}},{"map":{}},{"people":{}}],)"
              R"("photoSort":"capture","photoFilter":"all","photoColumns":4.0,"gridAnchors":{},"viewedItems":{},)"
              R"("drafts":{}})");

    // These numbers are exact binary fractions, so comparing them after parsing needs no
    // tolerance.
    snapshot.mapRegion = std::vector<double>{1.5, -2.25, 0.5, 0.125};
    const json object = json::parse(snapshot.encoded());
    EXPECT_EQ(object["mapRegion"], json::parse("[1.5,-2.25,0.5,0.125]"));

    // Every field survives a save and a load, members in any order.
    store.save(fullSnapshot(), key);
    EXPECT_EQ(store.load(key, "acct-1"), fullSnapshot());
    // Parsing into a json object sorts the members by name and dump(2) adds line breaks and
    // indents, so this load can depend on neither order nor compactness.
    writeFile(file(), json::parse(fullSnapshot().encoded()).dump(2));
    EXPECT_EQ(store.load(key, "acct-1"), fullSnapshot());
}

// Out-of-range values are repaired, malformed ones refuse the whole file: 12.5 columns become 10
// and nine routes become eight, but columns given as text or a missing member yield no snapshot.
// In both cases the file itself stays as it was.
TEST_F(SceneSnapshotStoreTest, LoadingAcceptsClampsAndRefusesFilesAsATable) {
    using Check = std::function<void(const SceneSnapshot&)>;
    const auto columns = [](double expected) {
        return Check([expected](const SceneSnapshot& s) { EXPECT_EQ(s.photoColumns, expected); });
    };
    // Checks the length and the last identifier together, so that dropping routes from the front
    // would fail as well. The assertion comes first because back() needs a non-empty path.
    const auto pathLength = [](std::size_t expected) {
        return Check([expected](const SceneSnapshot& s) {
            ASSERT_EQ(s.collectionPath.size(), expected);
            EXPECT_EQ(s.collectionPath.back(), Route::personalAlbum("a" + std::to_string(expected - 1)));
        });
    };
    const auto path = [](std::vector<Route> expected) {
        return Check([expected](const SceneSnapshot& s) { EXPECT_EQ(s.collectionPath, expected); });
    };
    // Returns the write instead of doing it, since the loop empties the folder before each row.
    // The text is captured by value because the parameter is gone by the time the row runs.
    const auto body = [this](std::string text) {
        return std::function<void()>([this, text] { writeFile(file(), text); });
    };
    // Only asks that a snapshot comes back, for rows where its contents do not matter.
    const Check loads = [](const SceneSnapshot&) {};
    const std::optional<Check> refused;

    struct Case {
        std::string name;
        std::function<void()> place;
        std::optional<Check> expect;  // absent: no snapshot
        std::string account = "acct-1";
    };
    // The size rows lie one byte apart, which fixes the cap as inclusive. Among the route rows, an
    // unknown member is ignored beside one recognised member, but two recognised members or none
    // leave the kind undecided and refuse the file.
    const std::vector<Case> cases = {
        {"exactly 65,536 bytes", body(snapshotTextOfSize(65'536)), loads},
        {"65,537 bytes", body(snapshotTextOfSize(65'537)), refused},
        {"columns 1 rise to 2", body(withMember("photoColumns", 1)), columns(2)},
        {"columns 10 stay", body(withMember("photoColumns", 10)), columns(10)},
        {"columns 12.5 fall to 10", body(withMember("photoColumns", 12.5)), columns(10)},
        {"columns 3.5 stay", body(withMember("photoColumns", 3.5)), columns(3.5)},
        {"columns beyond the double range", body(withColumnsText("1e999")), refused},
        {"columns below the double range", body(withColumnsText("-1e999")), refused},
        {"columns null", body(withMember("photoColumns", nullptr)), refused},
        {"columns as text", body(withMember("photoColumns", "5")), refused},
        {"8 routes stay", body(withPath(routes(8))), pathLength(8)},
        {"9 routes are cut to 8", body(withPath(routes(9))), pathLength(8)},
        {"no mapRegion", body(withMember("mapRegion", std::nullopt)),
         Check([](const SceneSnapshot& s) { EXPECT_FALSE(s.mapRegion); })},
        {"null mapRegion", body(withMember("mapRegion", nullptr)),
         Check([](const SceneSnapshot& s) { EXPECT_FALSE(s.mapRegion); })},
        {"mapRegion of text", body(withMember("mapRegion", json::array({"1"}))), refused},
        {"route with an unknown member beside recent", body(withPath(json::parse(R"([{"recent":{},"x":1}])"))),
         path({Route::recent()})},
        {"route with two recognised members", body(withPath(json::parse(R"([{"recent":{},"links":{}}])"))), refused},
        {"route with no recognised member", body(withPath(json::parse(R"([{"x":{}}])"))), refused},
        {"empty route object", body(withPath(json::parse(R"([{}])"))), refused},
        {"route value that is not an object", body(withPath(json::parse(R"([{"recent":true}])"))), refused},
        {"album route without its identifier", body(withPath(json::parse(R"([{"sharedAlbum":{}}])"))), refused},
        {"album route with a numeric identifier", body(withPath(json::parse(R"([{"personalAlbum":{"_0":7}}])"))),
         refused},
        {"damaged text", body(fullSnapshot().encoded().substr(0, 40)), refused},
        {"not an object", body("[1]"), refused},
        {"version 2", body(withMember("version", 2)), refused},
        {"version as text", body(withMember("version", "1")), refused},
        {"another account", body(fullSnapshot().encoded()), refused, "acct-2"},
        {"the root snapshot asked for an account", body(SceneSnapshot{}.encoded()), refused},
        {"unknown section", body(withMember("section", "settings")), refused},
        {"a map value that is not text", body(withMember("drafts", json::parse(R"({"album.open":1})"))), refused},
        {"a directory at the path", [this] { fs::create_directory(file()); }, refused},
        {"a link to a valid snapshot",
         [this] {
             // The target is a snapshot that would load if it stood at the path itself, so the
             // refusal can only come from the link. It lies outside the store's folder and is not
             // removed between rows.
             writeFile(directory / "elsewhere.json", fullSnapshot().encoded());
             fs::create_symlink(directory / "elsewhere.json", file());
         },
         refused},
        {"a FIFO at the path", [this] { ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0); }, refused},
    };
    // Every member but mapRegion is required.
    std::vector<Case> all = cases;
    for (const char* member : {"version", "accountID", "section", "collectionPath", "photoSort", "photoFilter",
                               "photoColumns", "gridAnchors", "viewedItems", "drafts"}) {
        all.push_back({std::string("no ") + member, body(withMember(member, std::nullopt)), refused});
    }

    for (const Case& row : all) {
        SCOPED_TRACE(row.name);
        // A row may leave a directory, a link or a FIFO at the path, none of which the next row
        // could simply write over, so the folder is rebuilt each time.
        fs::remove_all(store.directory());
        fs::create_directories(store.directory());
        row.place();
        // Taken after placing and before loading, so the final comparison covers the kind of entry
        // and its permissions as well as its contents.
        const Entry before = entryAt(file());
        const auto loaded = loadGuarded(store, key, row.account);
        if (row.expect) {
            // Stops here when nothing was loaded, as the check below dereferences the result.
            ASSERT_TRUE(loaded);
            (*row.expect)(*loaded);
        } else {
            EXPECT_FALSE(loaded);
        }
        EXPECT_EQ(entryAt(file()), before) << "loading changed the file";
    }
}

TEST_F(SceneSnapshotStoreTest, ColumnsThatAreNotNumbersLoadAsTheDefault) {
    // JSON text carries neither NaN nor infinity (the decoder refuses numbers beyond the double
    // range), so they reach the clamp that loading applies only through it directly.
    EXPECT_EQ(SceneSnapshot::clampedPhotoColumns(notANumber), 5);
    // Infinity does not go to the nearest limit: positive infinity gives 5, not 10, and negative
    // infinity gives 5, not 2.
    EXPECT_EQ(SceneSnapshot::clampedPhotoColumns(infinity), 5);
    EXPECT_EQ(SceneSnapshot::clampedPhotoColumns(-infinity), 5);
    EXPECT_EQ(SceneSnapshot::clampedPhotoColumns(2), 2);
}

// Saving has two ways of not writing: a record over the cap is skipped silently, while one that
// cannot be encoded throws. In both cases the older file must keep its contents.
TEST_F(SceneSnapshotStoreTest, SavingWritesUpToTheCapAndRefusesWhatItCannotWrite) {
    // Must come before the default store, whose folder is expected beneath the redirected root;
    // this also keeps the test out of the real data folder.
    RedirectedRoots roots;
    const SceneSnapshotStore defaultStore;
    EXPECT_EQ(defaultStore.directory(), roots.root() / "data" / "Kestrune" / "SceneRestoration");

    struct Case {
        std::string name;
        std::function<void(SceneSnapshot&)> change;
        enum { written, skipped, thrown } outcome;
    };
    // Decoding text of a known length gives a snapshot that encodes to that same length. It works
    // for 65,537 bytes because decoding does not apply the cap; loading and saving do.
    const auto ofSize = [](std::size_t size) {
        return [size](SceneSnapshot& s) {
            const std::string body = snapshotTextOfSize(size);
            s = SceneSnapshot::decode(std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
        };
    };
    // The byte 0xff never occurs in valid UTF-8, so the last row cannot be encoded as JSON text.
    // The numeric rows put a non-finite value in the columns and in two different places of the
    // map region.
    const std::vector<Case> cases = {
        {"an ordinary snapshot", [](SceneSnapshot&) {}, Case::written},
        {"exactly 65,536 bytes", ofSize(65'536), Case::written},
        {"65,537 bytes", ofSize(65'537), Case::skipped},
        {"columns NaN", [](SceneSnapshot& s) { s.photoColumns = notANumber; }, Case::thrown},
        {"columns infinite", [](SceneSnapshot& s) { s.photoColumns = -infinity; }, Case::thrown},
        {"a map-region number NaN", [](SceneSnapshot& s) { s.mapRegion = std::vector<double>{1, notANumber, 1, 1}; },
         Case::thrown},
        {"a map-region number infinite", [](SceneSnapshot& s) { s.mapRegion = std::vector<double>{1, 1, infinity, 1}; },
         Case::thrown},
        {"text that is not UTF-8", [](SceneSnapshot& s) { s.drafts["album.name"] = "\xff"; }, Case::thrown},
    };
    const std::string previous = "previous contents";
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Removes the folders too, so the first save of each row has to create them and set their
        // permissions.
        fs::remove_all(roots.root() / "data");
        SceneSnapshot snapshot = fullSnapshot();
        row.change(snapshot);

        // The first save creates the folders, private to the user.
        if (row.outcome == Case::written) {
            ASSERT_NO_THROW(defaultStore.save(snapshot, key));
            // The mask strips the file-type bits and keeps the permission, set-id and sticky bits,
            // so any extra bit would fail the comparison.
            EXPECT_EQ(modeOf(defaultStore.directory()) & 07777, 0700u);
            EXPECT_EQ(modeOf(defaultStore.fileURL(key)) & 07777, 0600u);
            EXPECT_EQ(defaultStore.load(key, snapshot.accountID), snapshot);
        }
        // Over an older file: replaced whole, or left exactly as it was.
        fs::create_directories(defaultStore.directory());
        // The old contents are not JSON, so they cannot be mistaken for anything a save produced.
        // Rows that expect no write have not saved yet, which is why the folder is created just
        // above.
        writeFile(defaultStore.fileURL(key), previous);
        if (row.outcome == Case::thrown) {
            EXPECT_ANY_THROW(defaultStore.save(snapshot, key));
        } else {
            EXPECT_NO_THROW(defaultStore.save(snapshot, key));
        }
        const std::string after = text(readFile(defaultStore.fileURL(key)));
        if (row.outcome == Case::written) {
            // Equality with the full encoding rules out leftovers of the old contents and a
            // partial write.
            EXPECT_EQ(after, snapshot.encoded());
        } else {
            EXPECT_EQ(after, previous);
        }
        std::size_t entries = 0;
        // Only the snapshot file may remain, also after a save that threw or was skipped.
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(defaultStore.directory())) ++entries;
        EXPECT_EQ(entries, 1u) << "a temporary file was left behind";
    }
}

// The file name is the SHA-256 of the key in hexadecimal, so characters such as the colon in
// ":root" never reach the file system, and a key always leads to the same file.
TEST_F(SceneSnapshotStoreTest, EachKeyHasItsOwnHashedFileAndRemovalIgnoresFailures) {
    // SHA-256 of "abc", as published with the algorithm.
    EXPECT_EQ(store.fileURL("abc"),
              store.directory() / "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad.json");

    const fs::path account = store.fileURL(key);
    const fs::path root = store.fileURL(key + ":root");
    EXPECT_NE(account, root);
    for (const fs::path& name : {account, root}) {
        EXPECT_EQ(name.parent_path(), store.directory());
        EXPECT_EQ(name.extension(), ".json");
        // A SHA-256 digest has 32 bytes, hence 64 hexadecimal digits before the extension.
        EXPECT_TRUE(isLowerHex(name.stem().string(), 64)) << name;
    }

    store.save(SceneSnapshot::initial("acct-1", RestorationSection::vessa), key);
    store.save(SceneSnapshot::initial("", RestorationSection::collections), key + ":root");
    // Read back after both saves, so a shared file would show the section of the second save or
    // refuse the account.
    EXPECT_EQ(store.load(key, "acct-1")->section, RestorationSection::vessa);
    EXPECT_EQ(store.load(key + ":root", "")->section, RestorationSection::collections);

    // Removal concerns one key only. Sign-out relies on this, since the window's root file has to
    // outlast the account file.
    store.remove(key);
    EXPECT_FALSE(fs::exists(account));
    EXPECT_TRUE(fs::exists(root));
    // The file is already gone here, and in the next call even the folder is missing; neither
    // counts as an error, so callers need not check first.
    EXPECT_NO_THROW(store.remove(key));
    EXPECT_NO_THROW(SceneSnapshotStore(directory / "missing" / "folder").remove(key));
}
