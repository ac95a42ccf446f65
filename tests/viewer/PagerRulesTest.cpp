// Which item the pager shows: where it opens, paging refused at the ends, and where it stands when
// its list changes under it, with what must follow so the chrome never acts on a neighbour.
#include "viewer/ImmersivePagerIndex.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kestrune;

namespace {

// Turns each character into one item whose id is that single character, so "abcde" gives five
// items and position 2 holds "c". The rows below can then spell a list, its order and its changes
// as one short word.
std::vector<ZorvaneShareItem> items(const std::string& ids) {
    std::vector<ZorvaneShareItem> list;
    for (char id : ids) {
        ZorvaneShareItem item;
        item.id = std::string(1, id);
        item.kind = "file";
        list.push_back(item);
    }
    return list;
}

TEST(PagerRulesTest, OpensOnItsItemAndPagesOnlyOneStepWithinTheList) {
    EXPECT_EQ(ImmersivePagerIndex::initialIndex(items("abcde"), "c"), 2);
    EXPECT_EQ(ImmersivePagerIndex::initialIndex(items("abcde"), "z"), 0) << "an item that is not listed opens the first";
    // An empty list gives 0 as well, so an index of 0 does not prove that an item stands there;
    // the list has to be checked before it is used.
    EXPECT_EQ(ImmersivePagerIndex::initialIndex({}, "c"), 0);

    struct Row {
        std::string name;
        int index;
        int direction;
        std::size_t count;
        // No value means the page is refused. A step of 2 from index 0 of 3 is refused although
        // index 2 exists: the direction has to be exactly 1 or -1, and it is not cut down to one
        // step.
        std::optional<int> target;
    };
    const std::vector<Row> rows = {
        {"next", 0, 1, 3, 1},
        {"previous", 2, -1, 3, 1},
        {"past the last", 2, 1, 3, std::nullopt},
        {"before the first", 0, -1, 3, std::nullopt},
        {"two at once", 0, 2, 3, std::nullopt},
        {"no direction", 1, 0, 3, std::nullopt},
        {"an empty list", 0, 1, 0, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ImmersivePagerIndex::pageTarget(row.index, row.direction, row.count), row.target);
    }
}

TEST(PagerRulesTest, AListChangeKeepsTheShownItemAndSaysWhatMustFollow) {
    struct Row {
        std::string name;
        std::string before;
        int index;
        std::string after;
        // Reads as the new index, whether that index differs from the old one, whether the item
        // before or after the shown one differs, and the id to report when another item took its
        // place. With "abcde" at 2 turned into "abde", index 2 now holds "d": same index, new
        // neighbours, "d" reported.
        ImmersivePagerUpdate expected;
    };
    // The viewer opened on "c"; the third of five.
    const std::vector<Row> rows = {
        {"nothing changed", "abcde", 2, "abcde", {2, false, false, std::nullopt}},
        {"one inserted in front: the index follows and the bridge with it", "abcde", 2, "xabcde", {3, true, false, std::nullopt}},
        {"inserted just before it: the previous page changes too", "abcde", 2, "abxcde", {3, true, true, std::nullopt}},
        {"inserted just after it: only the next page", "abcde", 2, "abcxde", {2, false, true, std::nullopt}},
        {"an earlier one removed", "abcde", 2, "acde", {1, true, true, std::nullopt}},
        {"a far one removed changes nothing", "abcdef", 2, "abcde", {2, false, false, std::nullopt}},
        {"the shown one removed: the one now at its place is shown and reported", "abcde", 2, "abde", {2, false, true, "d"}},
        {"the shown last one removed: the new last one", "abcde", 4, "abcd", {3, true, true, "d"}},
        {"all but one replaced", "abcde", 2, "xyz", {2, false, true, "z"}},
        {"reversed: same place, other neighbours", "abcde", 2, "edcba", {2, false, true, std::nullopt}},
        {"moved to the front", "abcde", 2, "cabde", {0, true, true, std::nullopt}},
        {"an empty list changes nothing", "abcde", 2, "", {2, false, false, std::nullopt}},
        {"the first items arrive: it opens on its item", "", 0, "abcde", {2, true, true, std::nullopt}},
        {"the first items arrive without its item: on the first", "", 0, "xyz", {0, false, true, std::nullopt}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // "c" is the item the viewer opened on, and it decides the index only when the old list
        // had nothing to show. Otherwise the item at the old index is followed: from "abcde" at 4
        // to "abcd" the result is 3, not the 2 where "c" stands.
        EXPECT_EQ(ImmersivePagerIndex::update(items(row.before), row.index, items(row.after), "c"), row.expected);
    }
}

}  // namespace
