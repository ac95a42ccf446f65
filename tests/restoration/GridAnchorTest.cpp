// Which item a grid's scroll offset shows at the top, and where a shown grid goes back to.
#include "restoration/GridAnchor.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace kestrune;

namespace {

using Layout = GridAnchor::Layout;
using Target = GridAnchor::RestoreTarget;
using Edge = GridAnchor::RestoreTarget::Edge;

// Both non-finite values feed the anchor rows that must yield no index: one in the pitch, width,
// offset or inset is refused instead of being clamped.
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// Each identifier carries its own position, so "item-8" in a failure message can be read as index
// 8. A count of 0 gives an empty list.
std::vector<std::string> ids(int count) {
    std::vector<std::string> values;
    for (int index = 0; index < count; ++index) values.push_back("item-" + std::to_string(index));
    return values;
}

}  // namespace

// Without a given height the cell is square, with 1 between cells: three columns across 393 lose
// two gaps, (393 - 2) / 3 = 130.33, and the gap below the row makes 131.33. A given height of 100
// is the pitch as it stands, with no gap added. Zero columns count as one, so width 10 gives 10 +
// 1 = 11.
TEST(GridAnchor, RowPitchIsTheRowHeightOrASquareCellAndItsGap) {
    struct Row {
        const char* name;
        Layout layout;
        double width, pitch;
    };
    const std::vector<Row> rows = {
        {"given row height", {4, 100.0, 0}, 393, 100},
        {"three columns across 393", {3, std::nullopt, 0}, 393, 391.0 / 3 + 1},
        {"one column", {1, std::nullopt, 0}, 393, 394},
        {"no columns divide by one", {0, std::nullopt, 0}, 10, 11},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // 391 / 3 has no exact binary form, so the comparison allows a few units in the last
        // place.
        EXPECT_DOUBLE_EQ(GridAnchor::rowPitch(row.layout, row.width), row.pitch);
    }
}

// The row is offset plus inset over the pitch, rounded down; the index is row times columns less
// the placeholders. With 250 / 100 the row is 2, so 2 * 4 = 8, or 6 after two placeholders.
TEST(GridAnchor, VisibleAnchorFromOffsetsPitchesAndPlaceholders) {
    struct Row {
        const char* name;
        int count;
        Layout layout;
        double width, offset, inset;
        std::optional<std::size_t> index;
    };
    // Finite results outside the list are clamped: three placeholders at offset 0 give -3, which
    // becomes 0, and anything past the end becomes 19. 1e300 / 1e-300 overflows to infinity, so
    // the clamp has to come before any conversion to an integer. The derived rows sit on either
    // side of 2 * 131.33 = 262.67, where the index steps from 3 to 6.
    const std::vector<Row> rows = {
        {"row 2 of 4 columns", 20, {4, 100.0, 0}, 400, 250, 0, 8},
        {"two placeholders", 20, {4, 100.0, 2}, 400, 250, 0, 6},
        {"the inset adds to the offset", 20, {4, 100.0, 0}, 400, 150, 100, 8},
        {"placeholders before the first row", 20, {4, 100.0, 3}, 400, 0, 0, 0},
        {"negative offset", 20, {4, 100.0, 0}, 400, -500, 0, 0},
        {"far below the content", 20, {4, 100.0, 0}, 400, 1e6, 0, 19},
        {"huge offset over a tiny pitch", 20, {4, 1e-300, 0}, 400, 1e300, 0, 19},
        {"derived pitch", 30, {3, std::nullopt, 0}, 393, 2 * (391.0 / 3 + 1) + 1, 0, 6},
        {"just above the derived row", 30, {3, std::nullopt, 0}, 393, 2 * (391.0 / 3 + 1) - 0.5, 0, 3},
        {"no items", 0, {4, 100.0, 0}, 400, 250, 0, std::nullopt},
        {"no columns", 20, {0, 100.0, 0}, 400, 250, 0, std::nullopt},
        {"negative columns", 20, {-2, 100.0, 0}, 400, 250, 0, std::nullopt},
        {"zero pitch", 20, {4, 0.0, 0}, 400, 250, 0, std::nullopt},
        {"negative pitch", 20, {4, -100.0, 0}, 400, 250, 0, std::nullopt},
        {"pitch not a number", 20, {4, notANumber, 0}, 400, 250, 0, std::nullopt},
        {"infinite pitch", 20, {4, inf, 0}, 400, 250, 0, std::nullopt},
        {"width not a number", 20, {4, std::nullopt, 0}, notANumber, 250, 0, std::nullopt},
        {"offset not a number", 20, {4, 100.0, 0}, 400, notANumber, 0, std::nullopt},
        {"infinite inset", 20, {4, 100.0, 0}, 400, 0, inf, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(GridAnchor::visibleAnchorIndex(row.count, row.layout, row.width, row.offset, row.inset), row.index);
        const auto items = ids(row.count);
        const auto anchor = GridAnchor::visibleAnchor(items, row.layout, row.width, row.offset, row.inset);
        // The list is indexed only when the row expects an index, so the empty list is never read.
        EXPECT_EQ(anchor, row.index ? std::optional(items[*row.index]) : std::nullopt);
    }
}

TEST(GridAnchor, RestoreTargetIsTheSavedAnchorWhileListedElseTheEndWhenAsked) {
    SceneSnapshot snapshot = SceneSnapshot::initial("acct-A", RestorationSection::photos);
    // "item-3" is listed only when a row has at least four items, "gone" never is, and "shared:s1"
    // has no saved entry at all.
    snapshot.gridAnchors = {{"photos", "item-3"}, {"personal:a1", "gone"}};
    struct Row {
        const char* name;
        std::string key;
        int count;
        bool defaultToEnd;
        std::optional<Target> target;
    };
    const std::vector<Row> rows = {
        {"saved anchor listed", "photos", 5, false, Target{"item-3", Edge::top}},
        {"saved anchor wins over the end", "photos", 5, true, Target{"item-3", Edge::top}},
        {"saved anchor gone, to the end", "personal:a1", 5, true, Target{"item-4", Edge::bottom}},
        {"saved anchor gone, stay", "personal:a1", 5, false, std::nullopt},
        {"nothing saved, to the end", "shared:s1", 2, true, Target{"item-1", Edge::bottom}},
        {"nothing saved, stay", "shared:s1", 2, false, std::nullopt},
        {"saved anchor beyond a shorter list", "photos", 3, true, Target{"item-2", Edge::bottom}},
        {"no items", "photos", 0, true, std::nullopt},
    };
    // A list of 3 ends at "item-2", so the saved "item-3" counts as gone and the end is used. An
    // empty list has no end to go to, even when the end is asked for.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(GridAnchor::restoreTarget(snapshot, row.key, ids(row.count), row.defaultToEnd), row.target);
    }
}

TEST(GridAnchor, OnlyTheSnapshotsOwnAccountMayRestore) {
    const SceneSnapshot ofA = SceneSnapshot::initial("acct-A", RestorationSection::photos);
    const SceneSnapshot root = SceneSnapshot{};  // a signed-out window: no account
    EXPECT_TRUE(GridAnchor::belongsToAccount(ofA, "acct-A"));
    EXPECT_FALSE(GridAnchor::belongsToAccount(ofA, "acct-B"));
    EXPECT_FALSE(GridAnchor::belongsToAccount(ofA, std::nullopt));
    // The root snapshot's account is the empty string, so a plain comparison would match here; an
    // empty account must be refused explicitly.
    EXPECT_FALSE(GridAnchor::belongsToAccount(root, std::string()));
    EXPECT_FALSE(GridAnchor::belongsToAccount(root, std::nullopt));
}
