// Drags on the viewer: which way a drag goes, how a pull-down follows and when it dismisses, when a
// horizontal release pages, and the pull-up that fires once per drag.
#include "viewer/ImmersivePanRules.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using namespace kestrune;

namespace {

// Stands for a broken touch position: comparisons with it are false, so it must leave the drag
// undecided.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The dead zone is measured on each axis, not along the diagonal: 8 sideways and 3 down is about
// 8.5 points long, yet still undecided. Past it, one direction must exceed 1.04 times the other,
// so against 10 points 10.4 waits and 10.5 wins. Until the opening has completed, only a pull down
// is decided.
TEST(GestureRulesTest, ADragWaitsBeyondEightPointsAndForOneDirectionToWinByTheRatio) {
    using enum ImmersivePanAxis;
    struct Row {
        std::string name;
        PhotoPoint t;
        bool openingCompleted;
        ImmersivePanAxis axis;
    };
    const std::vector<Row> rows = {
        {"8 points down is still the dead zone", {0, 8}, true, undecided},
        {"8 points sideways too", {-8, 3}, true, undecided},
        {"just past it, down", {0, 8.5}, true, vertical},
        {"down wins by more than 1.04", {10, 10.5}, true, vertical},
        {"down by exactly 1.04 is not enough", {10, 10.4}, true, undecided},
        {"45 degrees waits", {20, 20}, true, undecided},
        {"sideways wins by more than 1.04", {-10.5, 10}, true, horizontal},
        {"up is the details pull", {3, -30}, true, metadata},
        {"a zoomed drag is decided when it begins", {0, 0}, true, undecided},
        {"during the opening, down pulls already", {2, 30}, false, vertical},
        {"during the opening, sideways waits", {30, 2}, false, undecided},
        {"during the opening, up waits", {2, -30}, false, undecided},
        {"no number decides nothing", {nan, 30}, true, undecided},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ImmersivePanRules::decideAxis(row.t, row.openingCompleted), row.axis);
    }
    // A drag on a zoomed picture is claimed at its start, by scale alone. The limit of 1.01 itself
    // still counts as not zoomed.
    EXPECT_EQ(ImmersivePanRules::axisAtBegin(1.0), undecided);
    EXPECT_EQ(ImmersivePanRules::axisAtBegin(1.01), undecided);
    EXPECT_EQ(ImmersivePanRules::axisAtBegin(1.02), zoomPan);
}

// Progress is the downward travel over 0.62 of the height, held between 0 and 1. At 310 of 620
// points it is 0.5, so the scale is 1 − 0.5 / 2 = 0.75 and the backdrop 1 − 0.72 × 0.5 = 0.64. The
// translation is not capped: past full progress the picture still follows the finger.
TEST(GestureRulesTest, APullDownShrinksAndDimsWithinItsFloors) {
    struct Row {
        std::string name;
        PhotoPoint t;
        double height;
        double baseAlpha;
        ImmersivePullDown expected;
    };
    // A view 1000 points high: full progress at 620 points.
    const std::vector<Row> rows = {
        {"at rest", {0, 0}, 1000, 1, {0, 1, {0, 0}, 1}},
        {"half way", {12, 310}, 1000, 1, {0.5, 0.75, {12, 310}, 0.64}},
        {"all the way", {0, 620}, 1000, 1, {1, 0.5, {0, 620}, 0.28}},
        {"beyond: half size is the floor", {0, 2000}, 1000, 1, {1, 0.5, {0, 2000}, 0.28}},
        {"upwards counts as none, sideways still follows", {-20, -50}, 1000, 1, {0, 1, {-20, 0}, 1}},
        {"a frozen opening's dim backdrop fades no lower than 0.08", {0, 620}, 1000, 0.2, {1, 0.5, {0, 620}, 0.08}},
        {"a view of no height counts as one point", {0, 5}, 0, 1, {1, 0.5, {0, 5}, 0.28}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A height of 0 is raised to 1 before the division, so 5 points are already full progress.
        const ImmersivePullDown pull = ImmersivePullDown::follow(row.t, row.height, row.baseAlpha);
        EXPECT_DOUBLE_EQ(pull.progress, row.expected.progress);
        EXPECT_DOUBLE_EQ(pull.scale, row.expected.scale);
        EXPECT_EQ(pull.translation, row.expected.translation);
        EXPECT_NEAR(pull.backgroundAlpha, row.expected.backgroundAlpha, 1e-12);
    }
}

// Travel plus 0.12 × speed must exceed 92 points or 11.5 % of the height, whichever is more: 60 +
// 36 = 96 passes on a small view. At 2000 points high that limit is 230, so those rows can pass
// only as a flick, which needs more than 18 points and a speed above 650. Moving up counts against
// the pull: 80 − 108 is below zero.
TEST(GestureRulesTest, APullDownDismissesByDistanceOrByAFlickAndOtherwiseSpringsBack) {
    struct Row {
        std::string name;
        PhotoPoint t;
        PhotoPoint v;
        double height;
        bool dismisses;
    };
    const std::vector<Row> rows = {
        {"short of 92 points on a small view", {0, 92}, {0, 0}, 600, false},
        {"past 92 points", {0, 93}, {0, 0}, 600, true},
        {"a tall view asks 11.5 % of its height", {0, 114}, {0, 0}, 1000, false},
        {"past 115 points on it", {0, 116}, {0, 0}, 1000, true},
        {"speed carries a short pull over: 60 + 0.12 × 300", {0, 60}, {0, 300}, 600, true},
        {"on a tall view, a flick after 19 points", {0, 19}, {0, 651}, 2000, true},
        {"on a tall view, a flick after only 18 points", {0, 18}, {0, 700}, 2000, false},
        {"on a tall view, 19 points at 650 is no flick", {0, 19}, {0, 650}, 2000, false},
        {"a pull up never dismisses", {0, -200}, {0, -2000}, 600, false},
        {"pulled far but pushed back up while moving up", {0, 80}, {0, -900}, 600, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ImmersivePullDown::dismisses(row.t, row.v, row.height), row.dismisses);
    }
}

// Projected travel is the drag plus 0.16 × speed, and must exceed 18 % of the width. −40 − 160 =
// −200 pages on, while −150 + 352 = 202 pages back although the finger ended up left. At either
// end there is no page to go to, so even a long drag snaps back.
TEST(GestureRulesTest, AHorizontalReleasePagesByProjectedTravelAndTheEndsOnlyStretch) {
    using enum ImmersivePagingRelease;
    struct Row {
        std::string name;
        double tx;
        double vx;
        int index;
        std::size_t count;
        ImmersivePagingRelease release;
    };
    // A page 1000 points wide: 180 points of projected travel page.
    const std::vector<Row> rows = {
        {"a long drag left", -200, 0, 1, 3, next},
        {"a long drag right", 200, 0, 1, 3, previous},
        {"a short slow drag snaps back", -150, 0, 1, 3, snapBack},
        {"exactly 18 % snaps back", -180, 0, 1, 3, snapBack},
        {"a short flick left: -40 + 0.16 × -1000", -40, -1000, 1, 3, next},
        {"a flick against the drag wins", -150, 2200, 1, 3, previous},
        {"left on the last item", -400, 0, 2, 3, snapBack},
        {"right on the first item", 400, 0, 0, 3, snapBack},
        {"a single item", -400, -3000, 0, 1, snapBack},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ImmersivePaging::release(row.tx, row.vx, 1000, row.index, row.count), row.release);
    }
    // A page of no width counts as one point: any real movement is far enough.
    EXPECT_EQ(ImmersivePaging::release(-2, 0, 0, 0, 2), next);

    struct OffsetRow {
        std::string name;
        double tx;
        int index;
        std::size_t count;
        double offset;
    };
    // A drag towards a missing neighbour moves the strip by 0.18 of the finger's travel: 100
    // points become 18, and 50 become 9. Towards an existing neighbour it moves in full, also from
    // the first or last item.
    const std::vector<OffsetRow> offsets = {
        {"between items the strip follows the finger", -100, 1, 3, -100},
        {"right on the first item stretches", 100, 0, 3, 18},
        {"left on the first item follows", -100, 0, 3, -100},
        {"left on the last item stretches", -100, 2, 3, -18},
        {"right on the last item follows", 100, 2, 3, 100},
        {"a single item stretches both ways", 50, 0, 1, 9},
    };
    for (const OffsetRow& row : offsets) {
        SCOPED_TRACE(row.name);
        EXPECT_DOUBLE_EQ(ImmersivePaging::dragOffset(row.tx, row.index, row.count), row.offset);
    }
}

// Upward travel plus 0.12 × upward speed must exceed 44 points or 5.5 % of the height: 30 + 24 =
// 54 is enough on a small view. At 2000 points high the limit is 110, so only a flick passes
// there, with more than 14 points and a speed above 500.
TEST(GestureRulesTest, ThePullUpFiresOncePerDragByDistanceOrFlick) {
    struct Row {
        std::string name;
        std::vector<std::pair<PhotoPoint, PhotoPoint>> changes;
        double height;
        // The change (index) at which it fires, if any.
        int firesAt;
    };
    const std::vector<Row> rows = {
        {"44 points is not yet enough on a small view", {{{0, -44}, {0, 0}}}, 600, -1},
        {"past 44 points", {{{0, -30}, {0, 0}}, {{0, -45}, {0, 0}}}, 600, 1},
        {"a tall view asks 5.5 % of its height", {{{0, -50}, {0, 0}}, {{0, -56}, {0, 0}}}, 1000, 1},
        {"speed carries it: 30 + 0.12 × 200", {{{0, -30}, {0, -200}}}, 600, 0},
        {"on a tall view, a flick after 15 points", {{{0, -15}, {0, -501}}}, 2000, 0},
        {"on a tall view, a flick after 14 points is too short", {{{0, -14}, {0, -600}}}, 2000, -1},
        {"downwards never", {{{0, 300}, {0, 900}}}, 600, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ImmersiveMetadataPull pull;
        pull.begin();
        // The same −1 that the rows use for a pull that never fires, so both cases are checked by
        // one comparison.
        int firedAt = -1;
        int fires = 0;
        for (std::size_t i = 0; i < row.changes.size(); ++i) {
            // True only for the one change that fires. The index of the first is kept and all are
            // counted, which shows both a late and a repeated firing.
            if (pull.update(row.changes[i].first, row.changes[i].second, row.height)) {
                ++fires;
                if (firedAt < 0) firedAt = static_cast<int>(i);
            }
        }
        // The drag's end repeats its last change: it must not fire again.
        if (pull.update(row.changes.back().first, row.changes.back().second, row.height)) ++fires;
        EXPECT_EQ(firedAt, row.firesAt);
        EXPECT_EQ(fires, row.firesAt >= 0 ? 1 : 0);
    }

    // A new object is ready to fire without begin. After firing, a longer and faster pull stays
    // silent until begin arms it again.
    ImmersiveMetadataPull pull;
    EXPECT_TRUE(pull.update({0, -100}, {0, 0}, 600));
    EXPECT_FALSE(pull.update({0, -200}, {0, -900}, 600));
    pull.begin();
    EXPECT_TRUE(pull.update({0, -100}, {0, 0}, 600)) << "a new drag may fire again";
}

}  // namespace
