// Scrolling during drag-to-select: the clamped step every motion goes through, the second
// finger's smoothed velocity and the inertia it leaves, the wheel, and the frame step with its
// time cap and auto-scroll near the edges. Frame and touch times are given by hand.
#include "SelectionRig.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

using namespace kestrune;
using kestrune::testing::SelectionRig;

namespace {

// The distance a velocity covers over `seconds` while it decays by 0.998 per millisecond.
double coasting(double velocity, double seconds) {
    const double rate = 0.998;
    // This is the integral of velocity * rate^(1000t) from 0 to `seconds`. The logarithm and the
    // bracket are both negative, so the result keeps the velocity's sign. At 390 points per
    // second, a frame of 1/60 s covers about 6.39 points instead of the undamped 6.5.
    return velocity * (std::pow(rate, seconds * 1000) - 1) / (std::log(rate) * 1000);
}

}  // namespace

// The offset runs from minus the top inset to content plus bottom inset minus 600. With content
// 998 and a bottom inset of 40 the end is 438, so 400 + 100 stops there. When content is too
// short, 300 - 600 falls below the top limit of -62, and the top limit wins.
TEST(SelectionScrollingTest, AScrollStepStaysWithinTheHostsLimits) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::string name;
        double top, bottom, content, offset, distance;
        bool moved;
        double expected;
    };
    // The viewport is 600 high.
    const std::vector<Case> cases = {
        {"within the limits", 0, 0, 998, 100, 12.5, true, 112.5},
        {"past the top stops at minus the top inset", 62, 0, 998, 10, -100, true, -62},
        {"past the bottom stops at the content end plus the bottom inset", 0, 40, 998, 400, 100, true, 438},
        {"at the bottom already", 0, 40, 998, 438, 30, false, 438},
        {"content shorter than the view cannot scroll down", 62, 0, 300, -62, 50, false, -62},
        {"a change under a thousandth of a point is not written", 0, 0, 998, 100, 0.0009, false, 100},
        {"not a number", 0, 0, 998, 100, nan, false, 100},
        {"not finite", 0, 0, 998, 100, inf, false, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SelectionRig rig;
        rig.host->top = c.top;
        rig.host->bottom = c.bottom;
        rig.host->content = c.content;
        // Set directly on the field rather than through setOffset, so the write counter is still
        // zero when the step under test runs.
        rig.host->offset_ = c.offset;
        rig.start();
        EXPECT_EQ(rig.coordinator.scroll(c.distance), c.moved);
        EXPECT_DOUBLE_EQ(rig.host->offset_, c.expected);
        // The count shows that a step without effect does not write the old offset back, and that
        // starting the coordinator writes nothing either.
        EXPECT_EQ(rig.host->writes, c.moved ? 1 : 0);
    }
    SelectionRig detached;
    // Configured but not attached, so the coordinator has a probe and no scroll host.
    detached.coordinator.update(detached.configuration(), detached.probe);
    EXPECT_FALSE(detached.coordinator.scroll(10)) << "no host, nothing to scroll";
}

// Velocity is the distance moved up divided by the time since the last sample. From rest, 60
// points in 0.1 s is 600 raw, and 0.65 of it, 390, is kept. After a gap of 0.2 s the old value is
// dropped, so 40 / 0.2 gives exactly 200. The jump of 300 points in 0.01 s is 30000 raw, clamped
// to 6000 before smoothing, but the content still moves the full 300.
TEST(SelectionScrollingTest, TheSecondFingerMovesTheContentAndSmoothsItsVelocity) {
    struct Sample {
        double y, t;
    };
    struct Case {
        std::string name;
        std::vector<Sample> samples;  // after the finger came down at y 300, t 1
        double velocity;
        double moved;
    };
    const std::vector<Case> cases = {
        {"60 points up in 0.1 s from rest", {{240, 1.1}}, 390, 60},
        {"samples more than 0.12 s apart take the raw velocity", {{240, 1.1}, {200, 1.3}}, 200, 100},
        {"a sample at the same time moves but keeps the velocity", {{240, 1.1}, {230, 1.1}}, 390, 70},
        {"a raw velocity above 6000 is clamped first", {{0, 1.01}}, 0.65 * 6000, 300},
        {"a finger moving down scrolls back", {{330, 1.05}}, -390, -30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 400 items make 100 rows and 9998 points of content, so from offset 500 no sample reaches
        // a limit and the content's move equals the finger's.
        SelectionRig rig(400);
        rig.start();
        rig.host->offset_ = 500;
        rig.coordinator.beginSecondaryScroll({200, 300}, 1);
        // The clock starts when the finger lands, before it has moved at all.
        EXPECT_TRUE(rig.clock.running);
        for (const Sample& s : c.samples) rig.coordinator.trackSecondaryScroll(s.y, s.t);
        EXPECT_NEAR(rig.coordinator.motion().velocity, c.velocity, 1e-6);
        EXPECT_NEAR(rig.host->offset_, 500 + c.moved, 1e-9);
    }
}

// Two rules meet here: a lift 0.12 s or more after the last move leaves no inertia, and the clock
// runs only while something needs it. The slow case moves 0.2 points in 0.1 s, a raw velocity of
// 2, and keeps 1.3 as its inertia value although the clock stops. In the last case there is no
// inertia, but the active range keeps the clock going.
TEST(SelectionScrollingTest, LiftingTheSecondFingerSoonAfterAMoveLeavesInertia) {
    struct Case {
        std::string name;
        bool range;
        double moveY;
        double liftAfter;
        double inertia;
        bool clockRuns;
    };
    const std::vector<Case> cases = {
        {"lifted while moving, no range", false, 240, 0.05, 390, true},
        {"lifted 0.12 s after the last move", false, 240, 0.12, 0, false},
        {"lifted while moving too slowly to coast", false, 299.8, 0.05, 0.65 * 2, false},
        {"lifted late during a range", true, 240, 0.2, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SelectionRig rig(400);
        rig.start();
        rig.host->offset_ = 500;
        if (c.range) {
            // At offset 500 items 25 and 26 lie at y 149 in the window, away from the edges.
            ASSERT_TRUE(rig.drag(rig.cell(25), rig.cell(26)));
        }
        rig.coordinator.beginSecondaryScroll({200, 300}, 1);
        rig.coordinator.trackSecondaryScroll(c.moveY, 1.1);
        rig.coordinator.endSecondaryScroll(1.1 + c.liftAfter);
        EXPECT_FALSE(rig.coordinator.motion().secondaryActive);
        EXPECT_NEAR(rig.coordinator.motion().inertiaVelocity, c.inertia, 1e-9);
        EXPECT_EQ(rig.clock.running, c.clockRuns);
    }
}

TEST(SelectionScrollingTest, TheFrameStepAutoScrollsNearTheEdgesAtMostAFrameCapsWorth) {
    SelectionRig rig(400);
    rig.start();
    ASSERT_TRUE(rig.drag(rig.cell(5), rig.cell(6)));
    // At the bottom edge: full speed, 720 points per second.
    rig.coordinator.recognizer().touchesMoved({{1, {149, 600}, 0.1}});
    struct Frame {
        std::string name;
        // The first step is the target minus the timestamp; later steps run from the previous
        // target. The last row shows the difference: its own span is 0.1 s, yet its target lies
        // before the previous one, so nothing moves. The stall of 0.2 s is cut to 0.05 s, and 720
        // * 0.05 = 36.
        double timestamp, target;
        double moved;
    };
    const double t0 = 10;
    const std::vector<Frame> frames = {
        {"the first frame counts from its own timestamp", t0, t0 + 1.0 / 60, 12},
        {"60 frames per second at full speed", t0 + 1.0 / 60, t0 + 2.0 / 60, 12},
        {"after a 0.2 s stall only 0.05 s worth", t0 + 2.0 / 60, t0 + 2.0 / 60 + 0.2, 36},
        {"a frame that goes back in time moves nothing", t0, t0 + 0.1, 0},
    };
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.name);
        const double before = rig.host->offset_;
        rig.coordinator.advanceFrame({f.timestamp, f.target});
        EXPECT_NEAR(rig.host->offset_ - before, f.moved, 1e-9);
    }
    // The range follows the content that moved under the finger: the bottom edge (599.5) is
    // now content y 659.5, the seventh row.
    const auto under = rig.coordinator.itemIndex({149, 600}, true);
    ASSERT_EQ(under, 25);
    std::set<std::string> expected;
    // The range fills the grid in reading order from the anchor, so it holds all 21 items from 5
    // to 25, not only those in the finger's column.
    for (int i = 5; i <= 25; ++i) expected.insert(rig.ids[static_cast<std::size_t>(i)]);
    EXPECT_EQ(rig.selected, expected);

    // In the middle nothing moves; above the top edge it is full speed back up.
    rig.coordinator.recognizer().touchesMoved({{1, {149, 300}, 0.2}});
    double before = rig.host->offset_;
    // More than 0.7 s have passed since the last target, so even a slight edge speed would show
    // here; the offset must be exactly equal.
    rig.coordinator.advanceFrame({t0 + 1, t0 + 1 + 1.0 / 60});
    EXPECT_EQ(rig.host->offset_, before);
    rig.coordinator.recognizer().touchesMoved({{1, {149, -30}, 0.3}});
    before = rig.host->offset_;
    rig.coordinator.advanceFrame({t0 + 1 + 1.0 / 60, t0 + 1 + 2.0 / 60});
    // The frames above left the offset at 60, so a step of 12 back up is not cut short by the top
    // limit at 0.
    EXPECT_NEAR(rig.host->offset_ - before, -12, 1e-9);
    EXPECT_TRUE(rig.clock.running);

    rig.lift({149, -30}, 1, 1);
    EXPECT_FALSE(rig.clock.running) << "nothing left to move";
}

TEST(SelectionScrollingTest, InertiaCoastsUntilItIsSlowOrAtALimitAndExcludesTheOtherMotions) {
    struct Case {
        std::string name;
        double offset;   // before the second finger moves 60 points up
        bool rangeAtBottomEdge;
        bool secondFingerStaysDown;
        double firstFrame;  // the content's move on the first frame of 1/60 s
        // Read only by the cases without a range; the loop below skips the others before the final
        // check.
        double finalOffset;
    };
    const double frame = 1.0 / 60;
    // The second finger leaves 390 points per second; coasting to 5 takes ~2.2 s and ~193 points.
    const double coast = 390 / 2.002002 - 5 / 2.002002;
    const std::vector<Case> cases = {
        {"free coasting slows to a stop", 500, false, false, coasting(390, frame), 560 + coast},
        {"coasting into the bottom limit ends there", 3900, false, false, coasting(390, frame), 3998},
        {"during a range the edge speed waits for the inertia", 500, true, false, coasting(390, frame), 0},
        {"a finger still down moves alone", 500, true, true, 0, 560},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SelectionRig rig(400);
        // The limit case ends its content at offset 3998.
        if (c.offset > 3000) rig.host->content = 4598;
        rig.start();
        rig.host->offset_ = c.offset;
        if (c.rangeAtBottomEdge) {
            ASSERT_TRUE(rig.drag(rig.cell(25), rig.cell(26)));
            rig.coordinator.recognizer().touchesMoved({{1, {249, 600}, 0.1}});
        }
        rig.coordinator.beginSecondaryScroll({200, 300}, 1);
        rig.coordinator.trackSecondaryScroll(240, 1.1);
        // A lift 0.01 s after the last sample is well within the 0.12 s limit, so the full 390
        // becomes inertia.
        if (!c.secondFingerStaysDown) rig.coordinator.endSecondaryScroll(1.11);
        // Taken after the finger's own 60 points, so the first frame's difference holds only what
        // the frame added. In the range case the edge speed would add 12 points; only the 6.39 of
        // coasting may appear.
        const double start = rig.host->offset_;

        rig.coordinator.advanceFrame({20, 20 + frame});
        EXPECT_NEAR(rig.host->offset_ - start, c.firstFrame, 1e-9);
        // An active range keeps the clock running, so waiting for it to stop would only exhaust
        // the loop's bound.
        if (c.rangeAtBottomEdge) continue;
        // Frame 1 ran above, so this continues at 2. The timestamp of 0 has no effect, because
        // later steps count from the previous target. Coasting takes about 130 frames; the bound
        // of 2000 only keeps a clock that fails to stop from hanging the run.
        for (int i = 2; rig.clock.running && i < 2000; ++i) rig.coordinator.advanceFrame({0, 20 + i * frame});
        EXPECT_FALSE(rig.clock.running);
        EXPECT_LT(std::abs(rig.coordinator.motion().inertiaVelocity), 5);
        // Coasting ends on a whole frame, slightly past the moment the velocity reaches 5, which
        // moves the stop by less than a tenth of a point.
        EXPECT_NEAR(rig.host->offset_, c.finalOffset, 0.5);
    }
}

TEST(SelectionScrollingTest, ANewGestureStopsTheInertiaTheLastOneLeft) {
    SelectionRig rig(400);
    rig.start();
    rig.host->offset_ = 500;
    auto& recognizer = rig.coordinator.recognizer();
    // Select, scroll with a second finger, lift the owner and then the second finger at speed.
    ASSERT_TRUE(rig.drag(rig.cell(25), rig.cell(26)));
    recognizer.touchesBegan({{2, {200, 300}, 1}});
    recognizer.touchesMoved({{2, {200, 240}, 1.1}});
    // The range is reported as over when the owner lifts, although the second finger is still down
    // and scrolling.
    recognizer.touchesEnded({{1, rig.cell(26), 1.1}});
    EXPECT_EQ(rig.reports, (std::vector<bool>{true, false}));
    recognizer.touchesEnded({{2, {200, 240}, 1.11}});
    EXPECT_EQ(recognizer.state(), PhotoSelectionRecognizer::State::ended);
    EXPECT_NEAR(rig.coordinator.motion().inertiaVelocity, 390, 1e-6) << "coasting outlives the gesture";
    EXPECT_TRUE(rig.clock.running);

    // Landing alone must stop the coasting; the finger has not moved and nothing has been decided
    // yet.
    recognizer.touchesBegan({{3, rig.cell(29), 2}});
    EXPECT_EQ(rig.coordinator.motion().inertiaVelocity, 0);
    EXPECT_FALSE(rig.clock.running);
}

TEST(SelectionScrollingTest, TheWheelScrollsARunningRangeAndLeavesNoInertia) {
    SelectionRig rig(400);
    rig.start();
    EXPECT_FALSE(rig.coordinator.scrollByWheel(300)) << "without a range the grid scrolls itself";
    EXPECT_EQ(rig.host->offset_, 0);

    ASSERT_TRUE(rig.drag(rig.cell(5), rig.cell(6)));
    EXPECT_TRUE(rig.coordinator.scrollByWheel(300));
    EXPECT_EQ(rig.host->offset_, 300);
    // The finger rests at (249, 149) in the window. After 300 points it lies over content y 449,
    // the fifth row and third column, which is item 18.
    EXPECT_EQ(rig.selected, rig.named({5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18})) << "the range follows";
    EXPECT_EQ(rig.coordinator.motion().inertiaVelocity, 0);
    rig.lift(rig.cell(18));
    // The wheel leaves nothing to coast, so ending the range stops the clock at once.
    EXPECT_FALSE(rig.clock.running);
}
