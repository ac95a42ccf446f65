// The album grid's Qt-free decisions: what it shows, its title, the selection kept after the shown
// ids change, taps and the menu, the viewer's opening rectangle and its restoration once, and the
// actions' targets and texts.
#include "collections/AlbumGridRules.hpp"

#include <gtest/gtest.h>

#include <tuple>

using namespace kestrune;

namespace {

ZorvaneShareItem item(const std::string& id, std::int64_t capture, std::int64_t created,
                      const std::string& kind = "file", const std::string& mediaType = "still") {
    ZorvaneShareItem made;
    made.id = id;
    made.kind = kind;
    made.captureTime = capture;
    made.createdAt = created;
    made.mediaType = mediaType;
    return made;
}

std::vector<std::string> ids(const std::vector<ZorvaneShareItem>& items) {
    std::vector<std::string> result;
    for (const auto& listed : items) result.push_back(listed.id);
    return result;
}

TEST(AlbumGridRulesTest, VisibleItemsKeepEachIdOnceDropFoldersAndFollowSortAndFilter) {
    // Captured b < a < c; saved c < a < b. The repeated "a" comes later with another capture time:
    // the first occurrence is the one kept, wherever the sort puts it.
    const std::vector<ZorvaneShareItem> items = {
        item("a", 2000, 20),
        item("f", 0, 1, "folder"),
        item("b", 1000, 30, "file", "video"),
        item("a", 9000, 99),
        item("c", 3000, 10),
    };
    const std::vector<std::tuple<ZorvaneLibrarySort, ZorvaneLibraryMediaFilter, std::vector<std::string>>> rows = {
        {ZorvaneLibrarySort::capture, ZorvaneLibraryMediaFilter::all, {"b", "a", "c"}},
        {ZorvaneLibrarySort::saved, ZorvaneLibraryMediaFilter::all, {"c", "a", "b"}},
        {ZorvaneLibrarySort::capture, ZorvaneLibraryMediaFilter::still, {"a", "c"}},
        {ZorvaneLibrarySort::capture, ZorvaneLibraryMediaFilter::video, {"b"}},
        {ZorvaneLibrarySort::capture, ZorvaneLibraryMediaFilter::vessa, {}},
    };
    for (const auto& [sort, filter, expected] : rows) {
        SCOPED_TRACE(std::string(toString(sort)) + " " + std::string(toString(filter)));
        EXPECT_EQ(ids(AlbumGridRules::visibleItems(items, sort, filter)), expected);
    }
}

TEST(AlbumGridRulesTest, TitleCountsOnlyASelectionInSelectionMode) {
    const std::vector<std::tuple<bool, std::size_t, std::string>> rows = {
        {false, 0, "Summer"},
        {false, 3, "Summer"},      // a selection left over outside the mode is no title
        {true, 0, "Summer"},       // never "0 Selected"
        {true, 1, "1 Selected"},
        {true, 12, "12 Selected"},
    };
    for (const auto& [selecting, count, expected] : rows) {
        EXPECT_EQ(AlbumGridRules::title("Summer", selecting, count), expected) << selecting << " " << count;
    }
}

TEST(AlbumGridRulesTest, SelectionKeepsOnlyWhatIsStillShown) {
    // Three selected, a filter hides one: two stay, and the title then counts two.
    const std::set<std::string> selected = {"a", "b", "c"};
    const auto kept = AlbumGridRules::syncedSelection({"c", "a", "x"}, selected);
    EXPECT_EQ(kept, (std::set<std::string>{"a", "c"}));
    EXPECT_EQ(AlbumGridRules::title("Summer", true, kept.size()), "2 Selected");
    EXPECT_TRUE(AlbumGridRules::syncedSelection({}, selected).empty());
}

TEST(AlbumGridRulesTest, TapsAndTheMenuWaitForARangeAndSpareTheSelection) {
    using Tap = AlbumGridRules::Tap;
    const std::vector<std::tuple<bool, bool, bool, Tap, bool>> rows = {
        // range running, selecting, item selected → tap, menu
        {false, false, false, Tap::openViewer, true},
        {false, true, false, Tap::toggle, true},
        {false, true, true, Tap::toggle, false},
        {true, true, false, Tap::ignore, false},
        {true, false, false, Tap::ignore, false},
        {false, false, true, Tap::openViewer, true},  // a selection outside the mode hides nothing
    };
    for (const auto& [dragActive, selecting, itemSelected, tap, menu] : rows) {
        SCOPED_TRACE(std::to_string(dragActive) + std::to_string(selecting) + std::to_string(itemSelected));
        EXPECT_EQ(AlbumGridRules::tap(dragActive, selecting), tap);
        EXPECT_EQ(AlbumGridRules::menuAllowed(dragActive, selecting, itemSelected), menu);
    }
}

ZorvaneShareSpace space(const std::string& id, const std::string& kind, const std::string& role) {
    ZorvaneShareSpace made;
    made.id = id;
    made.name = "Name " + id;
    made.kind = kind;
    made.role = role;
    return made;
}

TEST(AlbumGridRulesTest, OtherAlbumTargetsAreWritableAlbumLikeSpacesInServerOrderBesidesTheShownOne) {
    const std::vector<ZorvaneShareSpace> spaces = {
        space("g", "Gallery", "editor"),  space("a", "album", "owner"),   space("p", "PHOTOS", "owner"),
        space("f", "files", "owner"),     space("v", "album", "viewer"),  space("o", "album", "Owner"),
        space("e", "album", "EDITOR"),    space("s", "album", "editor"),
    };
    const std::vector<std::tuple<std::optional<std::string>, std::vector<std::string>>> rows = {
        // The personal screen leaves out none; the kind in any case, the role exactly.
        {std::nullopt, {"g", "a", "p", "s"}},
        // The shared screen leaves out its own space.
        {"s", {"g", "a", "p"}},
        {"a", {"g", "p", "s"}},
        {"zz", {"g", "a", "p", "s"}},
    };
    for (const auto& [shown, expected] : rows) {
        std::vector<std::string> got;
        for (const auto& target : AlbumGridRules::otherAlbumTargets(spaces, shown)) got.push_back(target.id);
        EXPECT_EQ(got, expected) << shown.value_or("none");
    }
    EXPECT_TRUE(AlbumGridRules::otherAlbumTargets({space("s", "album", "editor")}, "s").empty());
}

TEST(AlbumGridRulesTest, UploadTargetsAreTheAlbumsOwnAndNeedTheVaultOrTheRole) {
    EXPECT_EQ(AlbumGridRules::personalUploadTarget("a1", "Summer", std::nullopt), std::nullopt);
    EXPECT_EQ(AlbumGridRules::personalUploadTarget("a1", "Summer", "vault"),
              (ZorvaneLibraryUploadTarget{"p:a1", "Summer", "vault", "a1"}));
    const std::vector<std::tuple<std::string, std::optional<ZorvaneLibraryUploadTarget>>> rows = {
        {"owner", ZorvaneLibraryUploadTarget{"s:g", "Name g", "g", std::nullopt}},
        {"editor", ZorvaneLibraryUploadTarget{"s:g", "Name g", "g", std::nullopt}},
        {"Owner", std::nullopt},
        {"viewer", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [role, expected] : rows) {
        EXPECT_EQ(AlbumGridRules::sharedUploadTarget(space("g", "album", role)), expected) << role;
    }
}

TEST(AlbumGridRulesTest, TheBulkAdditionsLineCountsTheRefusalsAndNamesTheAlbum) {
    EXPECT_EQ(AlbumGridRules::bulkAddFailureText(2, "Summer"), "2 item(s) could not be added to Summer.");
    EXPECT_EQ(AlbumGridRules::bulkAddFailureText(1, ""), "1 item(s) could not be added to .");
}

TEST(AlbumGridRulesTest, ViewerRestorationRunsOnceTheFirstTimeThereAreItems) {
    const std::vector<ZorvaneShareItem> shown = {item("a", 1, 1), item("b", 2, 2)};
    const std::map<std::string, std::string> viewed = {{"personal:a1", "b"}, {"personal:a2", "gone"}};

    AlbumViewerRestoration found;
    EXPECT_EQ(found.next(false, viewed, "personal:a1", {}), std::nullopt);  // no items yet: waits
    EXPECT_FALSE(found.done());
    EXPECT_EQ(found.next(true, viewed, "personal:a1", shown), "b");
    EXPECT_EQ(found.next(true, viewed, "personal:a1", shown), std::nullopt);  // once

    // An item no longer in the album opens nothing, and a later reload that brings it back neither.
    AlbumViewerRestoration missing;
    EXPECT_EQ(missing.next(true, viewed, "personal:a2", shown), std::nullopt);
    EXPECT_TRUE(missing.done());
    EXPECT_EQ(missing.next(true, viewed, "personal:a2", {item("gone", 1, 1)}), std::nullopt);

    // Another grid's entry is not this one's.
    AlbumViewerRestoration other;
    EXPECT_EQ(other.next(true, viewed, "shared:g-1", shown), std::nullopt);
}

}  // namespace
