// Ctrl+wheel as a pinch: notches move the live scale, a pause ends the gesture, and a turn that
// may not zoom still ends one under way.
#include "photos/PhotoWheelZoom.hpp"

#include "support/ManualStepScheduler.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using namespace kestrune;
using namespace std::chrono_literals;
using kestrune::testing::ManualStepScheduler;

namespace {

TEST(WheelZoomTest, NotchesSettleAfterAPauseOnTheNearestWholeCount) {
    struct Row {
        std::string name;
        std::vector<double> notches;
        int settled;
    };
    const std::vector<Row> rows = {
        {"three notches in: 5 / 1.12^3 = 3.56", {1, 1, 1}, 4},
        {"one notch out: 5.6", {-1}, 6},
        {"a high-resolution wheel's fractions add up", {0.25, 0.25, 0.25, 0.25}, 4},
        {"in and back out again", {2, -2}, 5},
        {"a long spin in stops at the scale's limit", std::vector<double>(40, 1), 2},
        {"a long spin out stops at ten columns", std::vector<double>(40, -1), 10},
        {"no number is no turn", {std::numeric_limits<double>::quiet_NaN()}, 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ManualStepScheduler scheduler;
        PhotoColumnZoom zoom(scheduler, [] { return false; });
        PhotoWheelZoom wheel(zoom, scheduler);
        for (double notches : row.notches) {
            wheel.turned(notches, true);
            // Each notch restarts the pause.
            scheduler.advance(100ms);
        }
        scheduler.advance(PhotoWheelZoom::pauseEnds - 100ms + PhotoColumnZoom::settleDelay);
        EXPECT_FALSE(wheel.running());
        EXPECT_FALSE(zoom.pinchInProgress());
        EXPECT_EQ(zoom.settledColumns(), row.settled);
    }
}

TEST(WheelZoomTest, ATurnThatMayNotZoomEndsTheRunningOne) {
    ManualStepScheduler scheduler;
    PhotoColumnZoom zoom(scheduler, [] { return false; });
    PhotoWheelZoom wheel(zoom, scheduler);
    wheel.turned(1, false);
    EXPECT_FALSE(wheel.running());
    EXPECT_FALSE(zoom.ignoresTaps());

    wheel.turned(3, true);
    EXPECT_TRUE(zoom.pinchInProgress());
    EXPECT_LT(zoom.metrics(400, 0).displayColumns, 4);
    // Selection mode begins mid-spin: the gesture ends where it was, and taps come back.
    wheel.turned(1, false);
    EXPECT_FALSE(wheel.running());
    EXPECT_FALSE(zoom.pinchInProgress());
    scheduler.advance(PhotoColumnZoom::tapsBackDelay);
    EXPECT_EQ(zoom.settledColumns(), 4);
    EXPECT_FALSE(zoom.ignoresTaps());
}

}  // namespace
