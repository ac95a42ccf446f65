// Drag-selection ranges: which lists can start one, what each move of the far end changes, and
// that applying every change keeps the range in its state and the rest as it was.
#include "photos/PhotoRangeSelection.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

using namespace kestrune;
using Change = PhotoRangeSelection::Change;

namespace {

// Each id carries its own position, "i5" at index 5, so the expected sets below can be read
// directly against the indexes passed to extend.
std::vector<std::string> items(std::size_t count) {
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < count; ++i) ids.push_back("i" + std::to_string(i));
    return ids;
}

}  // namespace

TEST(RangeSelectionTest, ListsThatCannotStartARangeAreRefusedAndStayInert) {
    struct Case {
        std::string name;
        std::vector<std::string> ids;
        std::vector<std::string> touched;
    };
    const std::vector<Case> cases = {
        {"a repeated id refuses every id of the list", {"a", "b", "a"}, {"a", "b"}},
        {"an empty list", {}, {"a", ""}},
        {"an id not in the list", {"a", "b"}, {"c", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One range object is offered all the touched ids in turn, so a refusal is also checked on
        // a range that has already refused once.
        PhotoRangeSelection range(c.ids);
        for (const std::string& id : c.touched) {
            EXPECT_FALSE(range.begin(id, {"a"})) << id;
            EXPECT_FALSE(range.anchor());
            // A refused range answers every move with nothing to change.
            for (std::ptrdiff_t index : {0, 1, 2}) EXPECT_TRUE(range.extend(index).empty());
            EXPECT_FALSE(range.interval());
        }
    }
    EXPECT_FALSE(PhotoRangeSelection({"a", "b", "a"}).idsAreUnique());
    EXPECT_TRUE(PhotoRangeSelection({"a", "b"}).idsAreUnique());

    // A refused begin also drops the range that ran before it.
    PhotoRangeSelection range(items(4));
    // The range first covers i1 to i3. The refused begin must clear that interval, or the later
    // extend(0) would report changes against a range the caller believes has not started.
    ASSERT_TRUE(range.begin("i1", {}));
    range.extend(3);
    EXPECT_FALSE(range.begin("missing", {}));
    EXPECT_FALSE(range.interval());
    EXPECT_TRUE(range.extend(0).empty());
}

// A change is the difference from the previous move, not the whole range. With the anchor at i5,
// going from 8 to 3 shrinks the upper side and grows the lower one in a single step: i3 and i4 are
// selected while i6 to i8 go back to the baseline.
TEST(RangeSelectionTest, EachMoveReportsOnlyWhatChanged) {
    struct Step {
        std::ptrdiff_t index;
        std::set<std::string> toSelect;
        std::set<std::string> toDeselect;
    };
    struct Case {
        std::string name;
        std::set<std::string> baseline;
        std::string anchor;
        // The anchor's own state decides the direction: an anchor missing from the baseline makes
        // the range select, and one already in it makes the range deselect.
        bool selects;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"selecting, then reversing past the anchor",
         {},
         "i5",
         true,
         {{5, {"i5"}, {}},
          {8, {"i6", "i7", "i8"}, {}},
          {3, {"i3", "i4"}, {"i6", "i7", "i8"}},
          {3, {}, {}},
          {5, {}, {"i3", "i4"}}}},
        {"items already selected are left out both ways",
         {"i7", "i3"},
         "i5",
         true,
         {{8, {"i5", "i6", "i8"}, {}}, {2, {"i2", "i4"}, {"i6", "i8"}}, {9, {"i6", "i8", "i9"}, {"i2", "i4"}}}},
        {"deselecting from a selected item",
         {"i2", "i4", "i5"},
         "i5",
         false,
         {{5, {}, {"i5"}}, {2, {}, {"i2", "i4"}}, {7, {"i2", "i4"}, {}}, {9, {}, {}}}},
        {"moves outside the list change nothing",
         {},
         "i0",
         true,
         {{0, {"i0"}, {}}, {-1, {}, {}}, {10, {}, {}}, {2, {"i1", "i2"}, {}}}},
        {"a first move away from the anchor covers the whole span",
         {},
         "i9",
         true,
         {{6, {"i6", "i7", "i8", "i9"}, {}}, {7, {}, {"i6"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhotoRangeSelection range(items(10));
        // Beginning yields no change of its own. The anchor is reported by the first extend, which
        // is why a first step onto the anchor itself still lists i5.
        ASSERT_TRUE(range.begin(c.anchor, c.baseline));
        EXPECT_EQ(range.selects(), c.selects);
        for (const Step& step : c.steps) {
            SCOPED_TRACE("to " + std::to_string(step.index));
            EXPECT_EQ(range.extend(step.index), (Change{step.toSelect, step.toDeselect}));
        }
    }
}

TEST(RangeSelectionTest, AppliedChangesKeepTheRangeInItsStateAndTheRestAsItWas) {
    // A random walk of the far end over a random baseline, restarted from time to time; after
    // every move the applied selection must equal what the range stands for.
    const std::vector<std::string> ids = items(60);
    // The fixed seed repeats the same walk on each run, so a failing round and item can be
    // reproduced.
    std::mt19937 random(20240611);
    // The valid indexes are 0 to 59, so the walk can step up to three places outside the list at
    // either end and mixes ignored moves with real ones.
    std::uniform_int_distribution<std::ptrdiff_t> position(-3, 62);
    for (int round = 0; round < 40; ++round) {
        std::set<std::string> selection;
        for (const auto& id : ids) {
            if (random() % 3 == 0) selection.insert(id);
        }
        // The starting state is copied because the selection is edited by each change, while items
        // the range has left are compared with how they began.
        const std::set<std::string> baseline = selection;
        PhotoRangeSelection range(ids);
        const std::string& anchor = ids[random() % ids.size()];
        ASSERT_TRUE(range.begin(anchor, selection));
        for (int move = 0; move < 30; ++move) {
            const Change change = range.extend(position(random));
            // Both checks demand that an entry really alters the selection. Deselecting an id that
            // is not selected, or selecting one that already is, fails here even if the final sets
            // agree.
            for (const auto& id : change.toDeselect) EXPECT_EQ(selection.erase(id), 1u) << id;
            for (const auto& id : change.toSelect) EXPECT_TRUE(selection.insert(id).second) << id;
            const auto interval = range.interval();
            for (std::size_t i = 0; i < ids.size(); ++i) {
                // Both bounds belong to the range. While there is no interval, each item is
                // expected to match the baseline.
                const bool inside = interval && i >= interval->lower && i <= interval->upper;
                const bool expected = inside ? range.selects() : baseline.contains(ids[i]);
                // A mismatch ends the test at once, since later moves would be applied to a
                // selection that is already wrong.
                ASSERT_EQ(selection.contains(ids[i]), expected) << "round " << round << " item " << i;
            }
            if (interval) {
                EXPECT_TRUE(*range.anchor() >= interval->lower && *range.anchor() <= interval->upper);
            }
        }
    }
}
