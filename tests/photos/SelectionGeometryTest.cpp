// The arithmetic a drag runs on every frame: which cell is under the finger, how fast the edges
// scroll, how inertia runs out, and the rectangle the viewer returns to.
#include "photos/PhotoReturnTarget.hpp"
#include "photos/PhotoSelectionGridGeometry.hpp"
#include "photos/PhotoSelectionMotion.hpp"
#include "photos/PhotoSelectionAutoScrollSpeed.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace kestrune;

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();
const std::optional<std::ptrdiff_t> none;

// 10 items in 4 columns of 10-point cells 2 points apart: two empty slots lead, three rows, the
// last row's bottom edge at 34.
PhotoSelectionGridGeometry tenInFour() {
    // The width of 48 is four pitches of 12, so it includes a gutter after the last column.
    // Leaving the placeholders unset lets the grid derive them: 10 items need 12 slots in rows of
    // four, so two slots lead. The height is three pitches less one gutter, 3 * 12 - 2 = 34.
    return {.columns = 4, .cellWidth = 10, .spacing = 2, .itemCount = 10, .width = 48, .leadingPlaceholders = std::nullopt};
}

}  // namespace

TEST(SelectionGeometryTest, HitTestFindsTheCellUnderAPoint) {
    struct Case {
        std::string name;
        PhotoSelectionGridGeometry grid;
        PhotoPoint point;
        std::optional<std::ptrdiff_t> unclamped;
        // With clamping, an empty slot before the first item in row 0, or after the last item in
        // the last row, answers with that nearest item. Points outside the grid still answer none.
        std::optional<std::ptrdiff_t> clamped;
    };
    // Returns a changed copy of the base grid, so each row states just the values that matter to
    // it.
    auto with = [](auto change) {
        PhotoSelectionGridGeometry grid = tenInFour();
        change(grid);
        return grid;
    };
    // An explicit zero is not the same as unset: the items then start at the first slot and the
    // two empty slots trail in the last row.
    const auto explicitNone = with([](auto& g) { g.leadingPlaceholders = 0; });
    // A gutter is split at its middle. The one between the third and fourth columns runs from 34
    // to 36, so 34.9 falls in slot 2 and 35.1 in slot 3; less the two leading slots, these are
    // items 0 and 1. In the huge grid the item count leaves one leading slot and the point lies in
    // the last column, so slot 3 gives item 2.
    const std::vector<Case> cases = {
        {"first leading placeholder", tenInFour(), {5, 5}, none, 0},
        {"second leading placeholder", tenInFour(), {17, 5}, none, 0},
        {"first item after the placeholders", tenInFour(), {29, 5}, 0, 0},
        {"gutter's left half belongs to the cell before", tenInFour(), {34.9, 5}, 0, 0},
        {"gutter's right half belongs to the cell after", tenInFour(), {35.1, 5}, 1, 1},
        {"right-hand gutter of the last column", tenInFour(), {47.5, 5}, 1, 1},
        {"gutter between rows, upper half", tenInFour(), {29, 10.9}, 0, 0},
        {"gutter between rows, lower half", tenInFour(), {29, 11.1}, 4, 4},
        {"last item", tenInFour(), {41, 30}, 9, 9},
        {"just above the last row's bottom edge", tenInFour(), {41, 33.99}, 9, 9},
        {"exactly on the last row's bottom edge", tenInFour(), {41, 34}, none, none},
        {"below the grid", tenInFour(), {41, 500}, none, none},
        {"trailing slot without leading placeholders", explicitNone, {29, 30}, none, 9},
        {"item in the last row without leading placeholders", explicitNone, {5, 30}, 8, 8},
        {"more placeholders than a row", with([](auto& g) { g.leadingPlaceholders = 5; }), {29, 17}, 1, 1},
        {"leading slots of row 0 only clamp in row 0", with([](auto& g) { g.leadingPlaceholders = 5; }), {5, 17}, none, none},
        {"left of the grid", tenInFour(), {-0.1, 5}, none, none},
        {"at the grid's width", tenInFour(), {48, 5}, none, none},
        {"above the grid", tenInFour(), {29, -0.1}, none, none},
        {"not a number", tenInFour(), {notANumber, 5}, none, none},
        {"infinite", tenInFour(), {29, infinity}, none, none},
        {"no columns", with([](auto& g) { g.columns = 0; }), {29, 5}, none, none},
        {"no cell width", with([](auto& g) { g.cellWidth = 0; }), {29, 5}, none, none},
        {"no items", with([](auto& g) { g.itemCount = 0; }), {29, 5}, none, none},
        {"a pitch of zero", with([](auto& g) { g.cellWidth = 2, g.spacing = -2; }), {1, 1}, none, none},
        {"a width that is no number", with([](auto& g) { g.width = notANumber; }), {29, 5}, none, none},
        {"a huge grid does not overflow",
         with([](auto& g) { g.width = 1e300, g.itemCount = std::numeric_limits<std::ptrdiff_t>::max() / 2; }),
         {1e299, 5}, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.grid.index(c.point, false), c.unclamped);
        EXPECT_EQ(c.grid.index(c.point, true), c.clamped);
    }
}

// The speed grows with the square of the depth into the band and stops growing at 720. Halfway in
// gives 720 * 0.5 * 0.5 = 180, negative towards the top.
TEST(SelectionGeometryTest, AutoScrollSpeedGrowsTowardsEachEdge) {
    // A 600-point viewport whose content starts 100 points down: bands of 72 points, not 200.
    const PhotoRect tall{0, 100, 320, 600};
    // A band is a third of the height, capped at 72 points. 150 / 3 is 50, below the cap, so a
    // point at 25 is halfway in.
    const PhotoRect shallow{0, 0, 320, 150};  // bands of 50 points
    struct Case {
        std::string name;
        double y;
        PhotoRect visible;
        double speed;
    };
    // The positions share the viewport's coordinates, so its top edge is at 100 and its bottom
    // edge at 700. A finite position outside holds the full speed, while an infinite one gives no
    // scrolling.
    const std::vector<Case> cases = {
        {"top edge", 100, tall, -720},
        {"halfway into the top band", 136, tall, -180},
        {"inner edge of the top band", 172, tall, 0},
        {"middle", 400, tall, 0},
        {"inner edge of the bottom band", 628, tall, 0},
        {"halfway into the bottom band", 664, tall, 180},
        {"bottom edge", 700, tall, 720},
        {"above the viewport", 50, tall, -720},
        {"below the viewport", 900, tall, 720},
        {"halfway into a shallow band", 25, shallow, -180},
        {"no height", 10, {0, 0, 320, 0}, 0},
        {"negative height", 10, {0, 0, 320, -50}, 0},
        {"height not a number", 10, {0, 0, 320, notANumber}, 0},
        {"position not a number", notANumber, tall, 0},
        {"infinite position", -infinity, tall, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(photoSelectionAutoScrollSpeed(c.y, c.visible), c.speed);
    }
}

TEST(SelectionGeometryTest, InertiaRunsOutOverTheDistanceItsDecayAllows) {
    constexpr double rate = 0.998;  // the scroll view's normal deceleration, per millisecond

    // Frame by frame, the steps add up to the distance of a continuous decay: v / (-ln r * 1000).
    PhotoSelectionMotion motion;
    motion.inertiaVelocity = 1000;
    double travelled = 0;
    int frames = 0;
    // The frame limit ends the loop even if the velocity stopped falling, so a broken decay fails
    // the checks below instead of hanging the test.
    while (std::abs(motion.inertiaVelocity) >= 5 && frames < 10'000) {
        travelled += motion.advanceInertia(1.0 / 60, rate);
        ++frames;
    }
    // This is the distance the leftover velocity would still cover. Adding it makes the sum
    // independent of where the loop stopped. For a start of 1000 the total is about 499.5 points.
    const double remaining = motion.inertiaVelocity / (-std::log(rate) * 1000);
    EXPECT_NEAR(travelled + remaining, 1000 / (-std::log(rate) * 1000), 1e-6);
    // Falling from 1000 to 5 takes roughly 159 frames at this rate, so a count over 100 rules out
    // a loop that ended almost at once.
    EXPECT_GT(frames, 100);

    struct Case {
        std::string name;
        double velocity;
        double elapsed;
        double rate;
        double distance;  // NaN: the same as a 50 ms step
        double velocityAfter;
    };
    PhotoSelectionMotion reference;
    reference.inertiaVelocity = -800;
    const double fiftyMs = reference.advanceInertia(0.05, rate);
    // The velocity is read after the call because advancing both returns the distance and lowers
    // the stored velocity.
    const double afterFiftyMs = reference.inertiaVelocity;
    // Negative elapsed time leaves the velocity untouched, so the next good frame carries on. An
    // unusable rate, elapsed time or velocity sets it to zero and ends the inertia.
    const std::vector<Case> cases = {
        {"a long frame advances 50 ms only", -800, 0.2, rate, fiftyMs, afterFiftyMs},
        {"time running backwards moves nothing", -800, -0.01, rate, 0, -800},
        {"a rate of 1 stops", -800, 0.016, 1, 0, 0},
        {"a rate of 0 stops", -800, 0.016, 0, 0, 0},
        {"a rate that is no number stops", -800, 0.016, notANumber, 0, 0},
        {"elapsed time that is no number stops", -800, notANumber, rate, 0, 0},
        {"an infinite velocity stops", infinity, 0.016, rate, 0, 0},
    };
    // These two checks keep the reference meaningful: it moved in the direction of its negative
    // velocity and slowed down. Without them, the long-frame row could pass with a step that did
    // nothing.
    EXPECT_LT(fiftyMs, 0);
    EXPECT_GT(afterFiftyMs, -800);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhotoSelectionMotion m;
        m.inertiaVelocity = c.velocity;
        EXPECT_DOUBLE_EQ(m.advanceInertia(c.elapsed, c.rate), c.distance);
        EXPECT_DOUBLE_EQ(m.inertiaVelocity, c.velocityAfter);
    }
}

TEST(SelectionGeometryTest, ReturnTargetFreezesTheFirstUsableRectangle) {
    struct Offer {
        std::optional<PhotoRect> candidate;
        std::optional<PhotoRect> result;
    };
    const PhotoRect cell{20, 300, 78, 78};
    const PhotoRect moved{20, 180, 78, 78};
    // A rectangle is usable when its values are finite and both sides exceed one point. The
    // unusable offers come first to show that they do not freeze anything and do not block the
    // later good one.
    const std::vector<Offer> offers = {
        {std::nullopt, std::nullopt},
        {PhotoRect{20, 300, 1, 78}, std::nullopt},  // one point wide
        {PhotoRect{20, 300, 78, 1}, std::nullopt},
        {PhotoRect{notANumber, 300, 78, 78}, std::nullopt},
        {PhotoRect{20, 300, infinity, 78}, std::nullopt},
        {cell, cell},
        {moved, cell},
        {std::nullopt, cell},
    };
    // One target takes all the offers in order, because the answer depends on what was frozen
    // before. Once the cell is frozen, neither a moved rectangle nor a missing one changes the
    // result.
    PhotoReturnTarget target;
    for (std::size_t i = 0; i < offers.size(); ++i) {
        SCOPED_TRACE("offer " + std::to_string(i));
        EXPECT_EQ(target.resolve(offers[i].candidate), offers[i].result);
    }
    // Its owner empties it when the next return begins; then a new rectangle can freeze.
    target.frozenRect.reset();
    EXPECT_EQ(target.resolve(moved), moved);
}
