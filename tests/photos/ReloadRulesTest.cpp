// The decisions a reload of the Photos page makes without the server: which settings a window
// restores, when the server's preferences replace them, what a page does to the album filter,
// where the viewer opens from, how a page with a repeated id is shown, and what stays selected.
#include "photos/PhotosAlbumFilterReconciliation.hpp"
#include "photos/PhotosSettings.hpp"
#include "photos/PhotosUniqueItems.hpp"
#include "photos/PhotosViewerFallback.hpp"
#include "photos/ListedSelection.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace kestrune;

namespace {

using Sort = ZorvaneLibrarySort;
using Filter = ZorvaneLibraryMediaFilter;
using Rect = PhotoRect;
using Reconciliation = PhotosAlbumFilterReconciliation;

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// Sort and filter are passed as raw texts, so the rows can hold values that name no case.
ZorvaneLibraryPreferences preferences(std::string sort, std::string filter) {
    ZorvaneLibraryPreferences value;
    value.photosSort = std::move(sort);
    value.photosFilter = std::move(filter);
    return value;
}

ZorvaneShareItem item(std::string id, std::string name) {
    ZorvaneShareItem value;
    value.id = std::move(id);
    value.name = std::move(name);
    return value;
}

}  // namespace

// The two texts fall back independently and are matched exactly, including case. "Saved" with
// "still" therefore gives the capture sort but keeps the still filter.
TEST(ReloadRules, SnapshotSettingsFallBackToCaptureAndAllForTextsNamingNoCase) {
    struct Row {
        std::string sort, filter;
        PhotosSettings restored;
    };
    const std::vector<Row> rows = {
        {"saved", "video", {Sort::saved, Filter::video}},
        {"capture", "vessa", {Sort::capture, Filter::vessa}},
        {"Saved", "still", {Sort::capture, Filter::still}},
        {"added", "VIDEO", {Sort::capture, Filter::all}},
        {"", "", {Sort::capture, Filter::all}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sort + "/" + row.filter);
        SceneSnapshot snapshot;
        snapshot.photoSort = row.sort;
        snapshot.photoFilter = row.filter;
        EXPECT_EQ(PhotosSettings::fromSnapshot(snapshot), row.restored);
    }
}

// Here an unknown text is not replaced by a default, unlike in a snapshot: "saved" with "gifs"
// applies nothing at all, not even the valid sort. An empty result means the window keeps the
// settings it has.
TEST(ReloadRules, ServerPreferencesApplyOnlyToAFreshWindowsFirstRestoreWhenBothParse) {
    struct Row {
        const char* name;
        ZorvaneLibraryPreferences preferences;
        bool restoredEarlier, fromDisk;
        std::optional<PhotosSettings> applied;
    };
    // A default-constructed PhotosSettings equals capture and all. The second row shows that such
    // preferences are still returned as a value, which a caller can tell apart from having nothing
    // to apply.
    const std::vector<Row> rows = {
        {"fresh window", preferences("saved", "video"), false, false, PhotosSettings{Sort::saved, Filter::video}},
        {"defaults still count", preferences("capture", "all"), false, false, PhotosSettings{}},
        {"snapshot from disk", preferences("saved", "video"), false, true, std::nullopt},
        {"an earlier reload restored", preferences("saved", "video"), true, false, std::nullopt},
        {"unknown filter", preferences("saved", "gifs"), false, false, std::nullopt},
        {"unknown sort", preferences("newest", "still"), false, false, std::nullopt},
        {"empty texts", preferences("", ""), false, false, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(PhotosSettings::serverPreferencesToApply(row.preferences, row.restoredEarlier, row.fromDisk),
                  row.applied);
    }
    // Written back as the raw texts, which a window restores unchanged.
    SceneSnapshot snapshot;
    // The round trip ties writeTo to the texts that fromSnapshot accepts. If either side changed
    // its spelling alone, a restored window would silently fall back to the defaults.
    PhotosSettings{Sort::saved, Filter::vessa}.writeTo(snapshot);
    EXPECT_EQ(snapshot.photoSort, "saved");
    EXPECT_EQ(snapshot.photoFilter, "vessa");
    EXPECT_EQ(PhotosSettings::fromSnapshot(snapshot), (PhotosSettings{Sort::saved, Filter::vessa}));
}

// The reply is weighed only if the filter is still the one that was sent; otherwise the user's
// newer choice wins. An absent applied set means the server did not filter by album, and an empty
// set means it applied no album, so the two must not be merged.
TEST(ReloadRules, AlbumFilterReconciliation) {
    const LibraryAlbumFilter two = {"p:a", "s:b"};
    struct Row {
        const char* name;
        LibraryAlbumFilter sent, current;
        std::optional<std::set<std::string>> applied;
        // The first part is the filter to switch to, if any. The flag is true in the one row where
        // a filter was sent, is still current, and the server gave no applied set.
        Reconciliation result;
    };
    // An empty replacement filter differs from no replacement: when the server applied none, the
    // filter is emptied, while a matching reply leaves it alone. In the echo row the token
    // containing a comma is dropped and p:a is kept.
    const std::vector<Row> rows = {
        {"nothing sent", {}, {}, std::nullopt, {std::nullopt, false}},
        {"nothing sent, the user chose albums meanwhile", {}, two, std::set<std::string>{"p:a"}, {std::nullopt, false}},
        {"server does not filter by album", two, two, std::nullopt, {std::nullopt, true}},
        {"server applied all", two, two, two, {std::nullopt, false}},
        {"server applied one", two, two, std::set<std::string>{"s:b"}, {LibraryAlbumFilter{"s:b"}, false}},
        {"server applied none", two, two, std::set<std::string>{}, {LibraryAlbumFilter{}, false}},
        {"server echoes a token that cannot be sent", two, two, std::set<std::string>{"p:a", "p:x,y"},
         {LibraryAlbumFilter{"p:a"}, false}},
        {"the user changed the filter meanwhile", two, {"p:a"}, std::nullopt, {}},
        {"the user changed the filter, server applied one", two, {}, std::set<std::string>{"s:b"}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Reconciliation::of(row.sent, row.current, row.applied), row.result);
    }
}

// The side is the width divided by the columns, but at least 48, and the square is centred on both
// axes. For 390 by 844 with five columns the side is 78, x is (390 - 78) / 2 = 156 and y is (844 -
// 78) / 2 = 383. Ten columns would give 39, so 48 is used. With no size at all the centre stays at
// zero, hence the origin of -24.
TEST(ReloadRules, TheViewersFallbackIsAColumnWideSquareInTheMiddle) {
    struct Row {
        const char* name;
        double width, height, columns;
        Rect square;
    };
    const std::vector<Row> rows = {
        {"five columns", 390, 844, 5, Rect{156, 383, 78, 78}},
        {"ten columns reach the minimum", 390, 844, 10, Rect{171, 398, 48, 48}},
        {"two columns take half", 390, 844, 2, Rect{97.5, 324.5, 195, 195}},
        {"no width at all", 0, 0, 5, Rect{-24, -24, 48, 48}},
        {"columns not a number count as five", 390, 844, notANumber, Rect{156, 383, 78, 78}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(PhotosViewerFallback::square(row.width, row.height, row.columns), row.square);
    }
}

TEST(ReloadRules, ARepeatedIdKeepsItsFirstOccurrenceAndIsCounted) {
    struct Row {
        const char* name;
        std::vector<std::pair<std::string, std::string>> page;  // id, name
        std::vector<std::string> shownNames;
        // This counts the dropped entries, not the distinct ids that repeat. In the run a, a, b,
        // b, a, c two ids repeat, but three entries are dropped.
        std::size_t repeated;
    };
    const std::string longID(64, 'x');  // beyond the short-string buffer
    const std::vector<Row> rows = {
        {"no page", {}, {}, 0},
        {"all distinct", {{"a", "1"}, {"b", "2"}}, {"1", "2"}, 0},
        {"one repeat", {{"a", "1"}, {"b", "2"}, {"a", "3"}, {"c", "4"}}, {"1", "2", "4"}, 1},
        {"runs of repeats", {{"a", "1"}, {"a", "2"}, {"b", "3"}, {"b", "4"}, {"a", "5"}, {"c", "6"}}, {"1", "3", "6"}, 3},
        {"long ids", {{longID, "1"}, {"b", "2"}, {longID, "3"}, {longID + "y", "4"}}, {"1", "2", "4"}, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<ZorvaneShareItem> page;
        for (const auto& [id, name] : row.page) page.push_back(item(id, name));
        const auto unique = PhotosUniqueItems::of(page);
        std::vector<std::string> names;
        // The names are compared because they tell occurrences of one id apart; comparing ids
        // could not show that the first one was kept.
        for (const auto& shown : unique.items) names.push_back(shown.name.value_or(""));
        EXPECT_EQ(names, row.shownNames);
        EXPECT_EQ(unique.repeatedCount, row.repeated);
    }
}

TEST(ReloadRules, TheSelectionKeepsOnlyTheIdsStillListed) {
    struct Row {
        const char* name;
        std::set<std::string> selection;
        std::vector<std::string> listed;
        std::set<std::string> kept;
    };
    const std::string longID(64, 'x');  // beyond the short-string buffer
    // Ids are compared exactly, by case and full length: "ab" does not match "ab " with a trailing
    // space, and the long id is not confused with the same text plus one letter. The order of the
    // list and repeats in it make no difference, and the empty string is treated as an ordinary
    // id.
    const std::vector<Row> rows = {
        {"nothing selected", {}, {"a", "b"}, {}},
        {"an empty list", {"a", "b"}, {}, {}},
        {"all still listed", {"a", "c"}, {"c", "b", "a"}, {"a", "c"}},
        {"some gone", {"a", "b", "d"}, {"d", "c", "a"}, {"a", "d"}},
        {"none listed", {"x", "y"}, {"a", "b"}, {}},
        {"a repeated listed id", {"a", "b"}, {"a", "a", "c"}, {"a"}},
        {"ids differ in case and length", {"a", "A", "ab", longID}, {"A", "ab ", longID + "y", longID}, {"A", longID}},
        {"the empty id", {"", "a"}, {""}, {""}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(listedSelection(row.selection, row.listed), row.kept);
    }
}
