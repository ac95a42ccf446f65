// The album filter's tokens, the sheet's rows, and the per-account store on a real settings file.
#include "photos/LibraryAlbumFilter.hpp"
#include "photos/LibraryAlbumFilterStore.hpp"

#include "support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using namespace kestrune;
using kestrune::testing::readFile;
using kestrune::testing::RedirectedRoots;
using kestrune::testing::TemporaryDirectory;
using kestrune::testing::writeFile;

namespace fs = std::filesystem;

namespace {

// Checks how picked albums become tokens, and how those tokens travel through a settings file and
// back. The two builders here make albums and spaces with only an id and a name, which is what the
// row tests feed in. The store tests share one pattern: an account id is hashed into a key, a save
// writes under that key in a JSON file inside a temporary directory, and a load or a direct read
// of the same key shows what was kept. Most tests pass their own defaults object, while the last
// one relies on the standard one.
ZorvanePersonalAlbum album(std::string id, std::string name) {
    ZorvanePersonalAlbum value;
    value.id = std::move(id);
    value.name = std::move(name);
    return value;
}

ZorvaneShareSpace space(std::string id, std::string name) {
    ZorvaneShareSpace value;
    value.id = std::move(id);
    value.name = std::move(name);
    return value;
}

}  // namespace

TEST(AlbumFilter, KeyIsThePrefixAndTwelveDigestBytes) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"acct-1", "library.photos.albumFilter.v1.ba36a4edd92d37c66d4e0546"},
        {"ünï@example.org", "library.photos.albumFilter.v1.4436bf9fc6fdc61088800d32"},
    };
    // The expected length is the 30 characters of the prefix plus 24 hex digits, two for each of
    // the twelve digest bytes, so 54 whatever the account's own length or alphabet. Changing a key
    // here means filters already saved under the old key are no longer found.
    for (const auto& [account, key] : rows) {
        SCOPED_TRACE(account);
        EXPECT_EQ(albumFilterDefaultsKey(account), key);
        EXPECT_EQ(albumFilterDefaultsKey(account).size(), 54u);
    }
}

TEST(AlbumFilter, SheetRowsTellPrefixesApartAndSkipAlbumsTheClientWouldRefuse) {
    // The id "a,b" is dropped because of its comma, and the remaining rows keep their input order.
    // Album x and space x would collide without the p: and s: prefixes.
    EXPECT_EQ(albumFilterRows(std::vector{album("x", "Trips"), album("a,b", "Comma"), album("y", "Pets")}),
              (std::vector<LibraryAlbumFilterRow>{{"p:x", "Trips"}, {"p:y", "Pets"}}));
    EXPECT_EQ(albumFilterRows(std::vector{space("x", "Family"), space(",", "Broken")}),
              (std::vector<LibraryAlbumFilterRow>{{"s:x", "Family"}}));
    EXPECT_TRUE(albumFilterRows(std::vector<ZorvanePersonalAlbum>{}).empty());
}

TEST(AlbumFilter, StoreKeepsEachAccountsTokensSortedAndRemovesAnEmptyFilter) {
    TemporaryDirectory directory;
    UserDefaults defaults(directory / "user-defaults.json");

    EXPECT_TRUE(saveAlbumFilter({"s:b", "p:z", "p:a"}, "acct-1", defaults));
    EXPECT_TRUE(saveAlbumFilter({"p:other"}, "acct-2", defaults));
    // Read straight from the store, so this pins the order on file, not just the set that a load
    // rebuilds from it.
    EXPECT_EQ(defaults.stringArray(albumFilterDefaultsKey("acct-1")), (std::vector<std::string>{"p:a", "p:z", "s:b"}));
    EXPECT_EQ(loadAlbumFilter("acct-1", defaults), (LibraryAlbumFilter{"p:a", "p:z", "s:b"}));
    EXPECT_EQ(loadAlbumFilter("acct-2", defaults), (LibraryAlbumFilter{"p:other"}));

    EXPECT_TRUE(saveAlbumFilter({}, "acct-1", defaults));
    // An empty filter must remove the entry altogether; a stored empty array would make this
    // optional hold a value.
    EXPECT_FALSE(defaults.stringArray(albumFilterDefaultsKey("acct-1")));
    EXPECT_TRUE(loadAlbumFilter("acct-1", defaults).empty());
    EXPECT_EQ(loadAlbumFilter("acct-2", defaults), (LibraryAlbumFilter{"p:other"}));

    // Without an account nothing is read or written.
    const auto before = readFile(defaults.file());
    for (const std::optional<std::string>& none : {std::optional<std::string>(), std::optional<std::string>("")}) {
        // Having no account is not a failure: save still answers true, and only the unchanged file
        // shows that it did nothing.
        EXPECT_TRUE(saveAlbumFilter({"p:a"}, none, defaults));
        EXPECT_TRUE(loadAlbumFilter(none, defaults).empty());
    }
    EXPECT_EQ(readFile(defaults.file()), before);
    EXPECT_FALSE(defaults.stringArray(albumFilterDefaultsKey("")));
}

TEST(AlbumFilter, LoadDropsWhatCannotBeSentAndReadsIllTypedEntriesAsEmpty) {
    TemporaryDirectory directory;
    UserDefaults defaults(directory / "user-defaults.json");
    const std::string key = albumFilterDefaultsKey("acct-1");
    struct Row {
        const char* name;
        std::string entry;  // the JSON value stored under the key
        LibraryAlbumFilter loaded;
    };
    const std::vector<Row> rows = {
        {"one bad token beside a good one", R"(["p:a,b","s:good"])", {"s:good"}},
        {"an empty token", R"(["","p:a"])", {"p:a"}},
        {"only bad tokens", R"([",",""])", {}},
        {"not an array", R"("p:a")", {}},
        {"an array of other values", R"(["p:a",3])", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The file is rewritten underneath an already constructed defaults object, so the rows can
        // pass only if a load sees the file's current content. In the last row a single number
        // makes the whole array ill-typed, and the valid p:a beside it is lost too.
        writeFile(defaults.file(), "{\"" + key + "\":" + row.entry + "}");
        EXPECT_EQ(loadAlbumFilter("acct-1", defaults), row.loaded);
    }
}

TEST(AlbumFilter, AFailedWriteReportsItselfAndLeavesTheFileAlone) {
    TemporaryDirectory directory;
    writeFile(directory / "elsewhere.json", std::string(R"({"kept":"yes"})"));
    // A settings path that is a symbolic link is what makes the write fail here. The link must
    // survive and its target must stay as it was, so the save may neither replace the one nor
    // write through to the other.
    fs::create_symlink(directory / "elsewhere.json", directory / "user-defaults.json");
    UserDefaults defaults(directory / "user-defaults.json");

    EXPECT_FALSE(saveAlbumFilter({"p:a"}, "acct-1", defaults));
    // Removing takes the same failure path as storing, even though the account has no entry to
    // remove.
    EXPECT_FALSE(saveAlbumFilter({}, "acct-1", defaults));
    EXPECT_TRUE(fs::is_symlink(directory / "user-defaults.json"));
    UserDefaults outside(directory / "elsewhere.json");
    EXPECT_EQ(outside.string("kept"), "yes");
    EXPECT_FALSE(outside.stringArray(albumFilterDefaultsKey("acct-1")));
}

TEST(AlbumFilter, TheStandardDefaultsAreUsedWhenNoneAreGiven) {
    RedirectedRoots roots;
    // Stops the test at once when the save fails, since both reads below depend on it.
    ASSERT_TRUE(saveAlbumFilter({"s:x"}, "acct-1"));
    EXPECT_EQ(UserDefaults::standard().stringArray(albumFilterDefaultsKey("acct-1")), std::vector<std::string>{"s:x"});
    EXPECT_EQ(loadAlbumFilter("acct-1"), LibraryAlbumFilter{"s:x"});
}
