// The Photos top bar's texts, its Select/Done and the decisions after a new order or media filter.
#include "photos/PhotosPreferenceChange.hpp"
#include "photos/PhotosTopBarRules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kestrune;

// Fixes the exact texts of the Photos top bar and two decisions behind it. The title, album
// summary, Choose Albums entry and failure message are compared as whole strings. Select/Done is
// checked as a step from one `Selection` value to the next, and a preference change as a set of
// flags that say whether to apply, send and reload.
TEST(TopBarRules, TitleCountsTheSelectionOnlyInSelectionMode) {
    EXPECT_EQ(PhotosTopBarRules::title(false, 0), "Photos");
    EXPECT_EQ(PhotosTopBarRules::title(false, 4), "Photos");
    EXPECT_EQ(PhotosTopBarRules::title(true, 0), "0 Selected");
    EXPECT_EQ(PhotosTopBarRules::title(true, 12), "12 Selected");
}

TEST(TopBarRules, AlbumSummaryNamesOneKnownAlbumElseCountsEveryEntry) {
    std::vector<ZorvanePersonalAlbum> albums(2);
    albums[0].id = "a";
    albums[0].name = "Trips";
    albums[1].id = "b";
    albums[1].name = "Pets";
    const std::vector<ZorvaneShareSpace> spaces = {{"s1", "Family", "gallery", "owner"},
                                                   {"s2", "Work", "album", "viewer"}};
    struct Case {
        bool unsupported;
        LibraryAlbumFilter filter;
        std::string expected;
    };
    // The prefix decides where an id is looked up: `p:` among the personal albums, `s:` among the
    // spaces. So `s:a` finds nothing although a personal album has the id `a`, and falls back to
    // the count. An unsupported filter gives its own text even when the album, as here `p:a`, is
    // known.
    const std::vector<Case> cases = {
        {false, {"p:a"}, "Trips"},
        {false, {"s:s2"}, "Work"},
        {false, {"p:a", "s:s1"}, "2 Albums"},
        // Entries that match no known album still count, and leave one name alone.
        {false, {"p:gone"}, "1 Albums"},
        {false, {"p:b", "p:gone"}, "Pets"},
        {false, {"s:a"}, "1 Albums"},
        {true, {"p:a"}, "Album filter needs a server update"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PhotosTopBarRules::albumFilterSummary(c.unsupported, c.filter, albums, spaces), c.expected)
            << c.expected;
    }
    // The filter that gave Trips above falls back to the count here, since the name comes from the
    // list passed in.
    EXPECT_EQ(PhotosTopBarRules::albumFilterSummary(false, {"p:a"}, {}, spaces), "1 Albums");
}

TEST(TopBarRules, ChooseAlbumsEntryCountsTheFilter) {
    // Zero drops the number altogether instead of showing it in brackets.
    EXPECT_EQ(PhotosTopBarRules::chooseAlbumsTitle(0), "Choose Albums…");
    EXPECT_EQ(PhotosTopBarRules::chooseAlbumsTitle(2), "Choose Albums (2)…");
}

TEST(TopBarRules, SelectKeepsTheSelectionAndDoneEmptiesItBothEndADrag) {
    using Selection = PhotosTopBarRules::Selection;
    // Turning selection on keeps `a`, while the drag flag, the last value, goes from true to
    // false.
    EXPECT_EQ(PhotosTopBarRules::toggled({false, {"a"}, true}), (Selection{true, {"a"}, false}));
    EXPECT_EQ(PhotosTopBarRules::toggled({true, {"a", "b"}, true}), (Selection{false, {}, false}));
    EXPECT_EQ(PhotosTopBarRules::toggled({true, {}, false}), (Selection{false, {}, false}));
}

TEST(TopBarRules, AdditionFailureNamesTheCountsAndTheAlbum) {
    // The failed count comes first, then the total.
    EXPECT_EQ(PhotosTopBarRules::additionFailureText(1, 3, "Trips"), "1 of 3 items could not be added to Trips.");
}

TEST(PreferenceChange, OnlyAValueOtherThanTheAppliedOneIsSentAndReloads) {
    struct Case {
        std::string applied;
        std::string chosen;
        bool connected;
        PhotosPreferenceChange expected;
    };
    // An equal pair gives the default decision, connected or not. Going from all to video while
    // offline still applies the choice and reloads; only the sending is left out, as that alone
    // depends on the connection.
    const std::vector<Case> cases = {
        {"capture", "capture", true, {}},
        {"capture", "saved", true, {.apply = true, .send = true, .reload = true}},
        {"saved", "capture", true, {.apply = true, .send = true, .reload = true}},
        {"all", "video", false, {.apply = true, .send = false, .reload = true}},
        {"video", "video", false, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PhotosPreferenceChange::decide(c.applied, c.chosen, c.connected), c.expected)
            << c.applied << " -> " << c.chosen;
    }
}
