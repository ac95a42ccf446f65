// Pinch-to-zoom columns: the grid's layout for a display value, where a release settles, and the
// delayed steps of a settle and of a reset, driven by hand.
#include "photos/PhotoColumnZoom.hpp"

#include "support/ManualStepScheduler.hpp"

#include <gtest/gtest.h>

#include <functional>

#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace kestrune;
using namespace std::chrono_literals;
using kestrune::testing::ManualStepScheduler;
using Zoom = PhotoColumnZoom;

namespace {

// Drives the column zoom through pinches, steps, resets and a viewer opening on top, and checks
// the count it shows and the count it has committed. The first two tests cover pure arithmetic:
// layout from a display value, and the whole number a release rounds to. The others use a fixture
// with a hand-moved clock, where a gesture or command schedules delayed steps and advancing the
// clock runs those that are due. A count is first settling, then settled, and taps come back at
// that moment or later. Newer input takes over from steps still pending.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// One recorded scroll request, with the scheduler's time at which it arrived, so a test can check
// when it happened as well as what was asked.
struct Scroll {
    std::string itemID;
    std::chrono::milliseconds duration;
    std::chrono::milliseconds at;
    bool operator==(const Scroll&) const = default;
};

class ColumnZoomTest : public ::testing::Test {
protected:
    // Both callbacks write into this fixture. A test that replaces zoom has to set again the ones
    // it needs.
    ColumnZoomTest() {
        zoom->setScrollCallback([this](const std::string& id, std::chrono::milliseconds duration) {
            scrolls.push_back({id, duration, scheduler.now()});
        });
        zoom->setChangeCallback([this] { ++changes; });
    }
    // Ends at the scale it last reported and lets no time pass, so the settle is still pending on
    // return.
    void pinch(double scale) {
        zoom->liveScaleChanged(scale);
        zoom->gestureEnded(scale);
    }

    // Must be declared before zoom, whose initializer uses it; members are built in this order and
    // destroyed in reverse.
    ManualStepScheduler scheduler;
    // Read through the lambda each time zoom asks, so a test can open or close the viewer between
    // two steps.
    bool presenting = false;
    std::unique_ptr<Zoom> zoom = std::make_unique<Zoom>(scheduler, [this] { return presenting; });
    std::vector<Scroll> scrolls;
    int changes = 0;
};

}  // namespace

TEST(ColumnZoomMetricsTest, LayoutFollowsTheDisplayValue) {
    struct Case {
        std::string name;
        double display;
        double width;
        std::size_t items;
        int columns;
        double cellSide;
        std::size_t placeholders;
    };
    // The cell side is the width minus one point for each gap, divided by the display value: (394
    // - 4) / 5 = 78, and with a fractional value (300 - 1.5) / 2.5 = 119.4. The column count
    // rounds up, apart from a tiny excess such as 3.00005. Empty slots lead, so that the last row
    // is full: 7 items in 3 columns leave 1 over and need 2 slots.
    const std::vector<Case> cases = {
        {"five columns across 394 points", 5, 394, 50, 5, 78, 0},
        {"a hair above three keeps three", 3.00005, 300, 9, 3, (300 - 2.00005) / 3.00005, 0},
        {"a little more above three wraps at four", 3.0002, 300, 9, 4, (300 - 2.0002) / 3.0002, 3},
        {"cells size by the fractional value", 2.5, 300, 9, 3, 119.4, 0},
        {"7 items in 3 columns lead with 2 empty slots", 3, 300, 7, 3, 298.0 / 3, 2},
        {"6 items in 3 columns fill their rows", 3, 300, 6, 3, 298.0 / 3, 0},
        {"no items, no placeholders", 3, 300, 0, 3, 298.0 / 3, 0},
        {"a cell is never narrower than 30 points", 10, 100, 4, 10, 30, 6},
        {"a width that is no number gives the smallest cell", 5, notANumber, 4, 5, 30, 1},
        {"below 2 shows 2", 1, 300, 4, 2, 149.5, 0},
        {"above 10 shows 10", 12, 1009, 4, 10, 100, 6},
        {"a display value that is no number shows 10", notANumber, 1009, 4, 10, 100, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto m = PhotoGridMetrics::forDisplayValue(c.display, c.width, c.items);
        EXPECT_EQ(m.columns, c.columns);
        EXPECT_NEAR(m.cellSide, c.cellSide, 1e-9);
        EXPECT_EQ(m.spacing, 1);
        EXPECT_EQ(m.leadingPlaceholders, c.placeholders);
    }
}

TEST(ColumnZoomMetricsTest, ReleaseSettlesOnTheNearestWholeCount) {
    struct Case {
        std::string name;
        double settled;
        double scale;
        double liveDisplay;  // what the grid shows under the fingers
        int target;
    };
    // The display value is the settled count divided by the scale, kept between 2 and 10, and the
    // target is that value rounded with halves going up. For example 7 / 2 shows 3.5 and settles
    // on 4, while 10 / 0.5 would be 20 and stops at 10.
    const std::vector<Case> cases = {
        {"spreading to twice the size: 2.5 rounds up", 5, 2, 2.5, 3},
        {"pinching to half the size", 5, 0.5, 10, 10},
        {"a scale below the floor counts as 0.2", 5, 0.1, 10, 10},
        {"a small spread rounds back", 5, 1.1, 5 / 1.1, 5},
        {"3.5 columns round up", 7, 2, 3.5, 4},
        {"from 2, spreading further keeps 2", 2, 3, 2, 2},
        {"from 10, pinching further keeps 10", 10, 0.5, 10, 10},
        {"an infinite spread ends at 2", 5, infinity, 2, 2},
        {"a negative scale counts as the floor", 5, -1, 10, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(PhotoGridMetrics::displayValue(c.settled, std::nullopt, c.scale), c.liveDisplay);
        EXPECT_EQ(Zoom::settleTarget(c.settled, c.scale), c.target);
    }
    // A scale that is no number leaves the count; a settle under way overrides the fingers.
    EXPECT_EQ(Zoom::settleTarget(6, notANumber), 6);
    // The fingers alone would give 5 / 2 = 2.5, but the settling count of 3 wins.
    EXPECT_EQ(PhotoGridMetrics::displayValue(5, 3.0, 2), 3);
}

TEST_F(ColumnZoomTest, RestoredColumnsAreKeptWithinTheGrid) {
    // Finite values are clamped to 2 and 10 and may stay fractional. Infinity is not clamped to
    // the nearer end; like a value that is no number, it falls back to 5.
    for (const auto& [stored, restored] : std::vector<std::pair<double, double>>{
             {3.5, 3.5}, {1, 2}, {12.5, 10}, {notANumber, 5}, {infinity, 5}, {-infinity, 5}}) {
        SCOPED_TRACE(stored);
        zoom->restoreColumns(stored);
        EXPECT_EQ(zoom->settledColumns(), restored);
    }
}

TEST_F(ColumnZoomTest, APinchSettlesAfterAFifthOfASecondAndTapsReturnLater) {
    zoom->liveScaleChanged(1.5);
    EXPECT_TRUE(zoom->pinchInProgress());
    EXPECT_TRUE(zoom->ignoresTaps());
    EXPECT_EQ(zoom->pinchGestureSerial(), 1u);
    zoom->liveScaleChanged(2);
    EXPECT_EQ(zoom->pinchGestureSerial(), 1u);  // one pinch, however many changes
    // 5 / 2 = 2.5 is what sizes the cells, and it is laid out in 3 columns.
    EXPECT_DOUBLE_EQ(zoom->metrics(394, 40).displayColumns, 2.5);
    EXPECT_EQ(zoom->metrics(394, 40).columns, 3);

    zoom->gestureEnded(2);
    EXPECT_FALSE(zoom->pinchInProgress());
    EXPECT_EQ(zoom->pinchScale(), 1);
    // From here until completion the settling count decides what is shown, so the grid keeps 3
    // columns although the scale is back at 1 and 5 is still committed.
    EXPECT_EQ(zoom->settlingColumns(), 3);
    EXPECT_EQ(zoom->settlingSpring(), Zoom::pinchSpring);
    EXPECT_EQ(zoom->settledColumns(), 5);
    EXPECT_EQ(zoom->metrics(394, 40).columns, 3);

    scheduler.advance(199ms);
    EXPECT_EQ(zoom->settledColumns(), 5);
    scheduler.advance(1ms);
    EXPECT_EQ(zoom->settledColumns(), 3);
    EXPECT_FALSE(zoom->settlingColumns());
    EXPECT_FALSE(zoom->settlingSpring());
    EXPECT_TRUE(zoom->ignoresTaps());
    // Taps stay off for another 80 ms after the commit, 280 ms after the release in total.
    scheduler.advance(79ms);
    EXPECT_TRUE(zoom->ignoresTaps());
    scheduler.advance(1ms);
    EXPECT_FALSE(zoom->ignoresTaps());
    // No step may be left behind, and a pinch on its own never asks for a scroll.
    EXPECT_EQ(scheduler.pending(), 0u);
    EXPECT_TRUE(scrolls.empty());
    EXPECT_GT(changes, 0);
}

TEST_F(ColumnZoomTest, OnlyTheLastOfQuickPinchesCompletes) {
    pinch(2);  // 5 -> 3, completion due at 200 ms, taps at 280 ms
    scheduler.advance(100ms);

    // The next pinch zooms from the 3 columns on screen, not from the 5 still committed.
    zoom->liveScaleChanged(1.5);
    // 3 / 1.5 = 2, whereas starting from the committed 5 would show about 3.3.
    EXPECT_DOUBLE_EQ(zoom->metrics(394, 40).displayColumns, 2);
    scheduler.advance(50ms);
    // The scale given at the release decides the target, not the 1.5 last reported.
    zoom->gestureEnded(0.5);  // 3 / 0.5 -> 6
    EXPECT_EQ(zoom->settlingColumns(), 6);

    scheduler.advance(50ms);  // the first pinch's completion time passes without effect
    EXPECT_EQ(zoom->settlingColumns(), 6);
    scheduler.advance(80ms);  // nor do its taps come back
    EXPECT_TRUE(zoom->ignoresTaps());
    scheduler.advance(70ms);  // 350 ms: 200 ms after the last end
    EXPECT_EQ(zoom->settledColumns(), 6);
    EXPECT_FALSE(zoom->settlingColumns());
    scheduler.advance(79ms);
    EXPECT_TRUE(zoom->ignoresTaps());
    scheduler.advance(1ms);  // 430 ms: 280 ms after the last end
    EXPECT_FALSE(zoom->ignoresTaps());
}

TEST_F(ColumnZoomTest, ColumnStepsSettleLikeAPinch) {
    struct Case {
        std::string name;
        double from;
        std::vector<int> steps;
        double settled;
    };
    // The second of two quick steps comes 10 ms after the first, long before 6 is committed, and
    // must count from that pending 6 to reach 7. A count of 3.5 is first rounded to 4, so one
    // fewer gives 3.
    const std::vector<Case> cases = {
        {"one fewer", 5, {-1}, 4},
        {"one more", 5, {1}, 6},
        {"two quick steps add up", 5, {1, 1}, 7},
        {"no fewer than 2", 2, {-1}, 2},
        {"no more than 10", 10, {1}, 10},
        {"a fractional count steps from its nearest whole", 3.5, {-1}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zoom->restoreColumns(c.from);
        for (const int step : c.steps) {
            zoom->columnStep(step);
            // Holds at the limits too: a step that cannot change the count still runs a settle and
            // keeps taps off for its duration.
            EXPECT_TRUE(zoom->ignoresTaps());
            EXPECT_FALSE(zoom->pinchInProgress());
            scheduler.advance(10ms);
        }
        // Together with the 10 ms inside the loop this makes 200 ms since the last step, the same
        // delay as after a pinch. The 80 ms below finish the row, so nothing is pending when the
        // next one restores its count.
        scheduler.advance(190ms);
        EXPECT_EQ(zoom->settledColumns(), c.settled);
        EXPECT_TRUE(zoom->ignoresTaps());
        scheduler.advance(80ms);
        EXPECT_FALSE(zoom->ignoresTaps());
    }
}

TEST_F(ColumnZoomTest, ReselectingWithoutItemsReturnsToFiveColumns) {
    zoom->restoreColumns(8);
    zoom->reselect(std::nullopt);
    EXPECT_EQ(zoom->settlingColumns(), 5);
    EXPECT_EQ(zoom->settlingSpring(), Zoom::resetSpring);
    EXPECT_TRUE(zoom->ignoresTaps());
    // A reset takes 280 ms to commit instead of a pinch's 200, and without a scroll to wait for,
    // taps return at that same moment.
    scheduler.advance(279ms);
    EXPECT_EQ(zoom->settledColumns(), 8);
    scheduler.advance(1ms);
    EXPECT_EQ(zoom->settledColumns(), 5);
    EXPECT_FALSE(zoom->settlingColumns());
    EXPECT_FALSE(zoom->ignoresTaps());
    EXPECT_TRUE(scrolls.empty());
}

TEST_F(ColumnZoomTest, ReselectingWithItemsScrollsToTheNewestBeforeTapsReturn) {
    zoom->restoreColumns(3);
    zoom->reselect("newest");
    // The scroll is not requested inside reselect itself; it is a scheduled step that needs the
    // clock to run, even by 0 ms.
    EXPECT_TRUE(scrolls.empty());
    scheduler.advance(0ms);  // two turns of the main loop later
    EXPECT_EQ(scrolls, (std::vector<Scroll>{{"newest", 420ms, 0ms}}));
    // The count is committed at 280 ms, but the scroll lasts 420 ms, and taps wait for the longer
    // of the two.
    scheduler.advance(280ms);
    EXPECT_EQ(zoom->settledColumns(), 5);
    EXPECT_TRUE(zoom->ignoresTaps());
    scheduler.advance(139ms);
    EXPECT_TRUE(zoom->ignoresTaps());
    scheduler.advance(1ms);  // 420 ms after the scroll began
    EXPECT_FALSE(zoom->ignoresTaps());
}

TEST_F(ColumnZoomTest, AViewerOpeningBeforeTheResetScrollsStopsTheScroll) {
    zoom->reselect("newest");
    // The viewer opens after the reselect was accepted, so the scroll step has to ask again when
    // it runs. The reset of the columns is not held up by this.
    presenting = true;
    scheduler.advance(0ms);
    EXPECT_TRUE(scrolls.empty());
    scheduler.advance(280ms);
    EXPECT_EQ(zoom->settledColumns(), 5);
}

TEST_F(ColumnZoomTest, ReselectDuringASettleTakesOverAndALaterPinchVoidsTheReset) {
    pinch(2);
    zoom->reselect("newest");
    EXPECT_EQ(zoom->settlingColumns(), 5);
    scheduler.advance(200ms);  // the pinch's completion lapsed
    // Had the pinch's completion still run, the count would now be 3.
    EXPECT_EQ(zoom->settledColumns(), 5);
    EXPECT_EQ(zoom->settlingColumns(), 5);
    scheduler.advance(80ms);
    EXPECT_EQ(zoom->settledColumns(), 5);
    EXPECT_TRUE(zoom->ignoresTaps());  // the reset keeps taps off until its scroll has run

    zoom->reselect("newest");
    scheduler.advance(100ms);
    pinch(0.5);  // 5 -> 10 while the reset's taps-back waits
    // One scroll from each reselect: the second had already run during the 100 ms before the
    // pinch, so the pinch only voids what was left of that reset.
    EXPECT_EQ(scrolls.size(), 2u);
    scheduler.advance(200ms);
    EXPECT_EQ(zoom->settledColumns(), 10);
    scheduler.advance(80ms);
    // This is 280 ms after the pinch but only 380 ms after the second reselect, so taps come back
    // on the pinch's schedule and not at the reset's 420 ms.
    EXPECT_FALSE(zoom->ignoresTaps());
}

TEST_F(ColumnZoomTest, TheViewerBlocksPinchesAndItsReturnVoidsPendingSteps) {
    EXPECT_TRUE(zoom->acceptsPinch(false));
    EXPECT_FALSE(zoom->acceptsPinch(true));  // selection mode

    presenting = true;
    EXPECT_FALSE(zoom->acceptsPinch(false));
    const int before = changes;
    // Under the viewer these three calls must be complete no-ops: no change is reported, no step
    // takes effect later and taps are not switched off.
    pinch(2);
    zoom->columnStep(1);
    zoom->reselect("newest");
    scheduler.advance(1s);
    EXPECT_EQ(changes, before);
    EXPECT_EQ(zoom->settledColumns(), 5);
    EXPECT_FALSE(zoom->ignoresTaps());
    EXPECT_TRUE(scrolls.empty());

    // A pinch running when the viewer opens still ends, so taps come back; nothing settles.
    presenting = false;
    zoom->liveScaleChanged(2);
    presenting = true;
    zoom->gestureEnded(2);
    EXPECT_FALSE(zoom->pinchInProgress());
    EXPECT_EQ(zoom->pinchScale(), 1);
    scheduler.advance(280ms);
    EXPECT_FALSE(zoom->ignoresTaps());
    // The release would have settled on 3 without the viewer; the count stays at 5 instead.
    EXPECT_EQ(zoom->settledColumns(), 5);
}

// The return voids every pending step; what the grid shows becomes the committed count and taps
// come back at once, unless fingers are still on the grid.
TEST_F(ColumnZoomTest, TheViewersReturnCommitsWhatTheGridShowsAndGivesTapsBack) {
    struct Case {
        std::string name;
        std::function<void()> before;
        double settled;
        bool ignoresTaps;
    };
    // The lambdas reach zoom through the fixture, so they act on the object made for their row.
    // Starting from 8, a pinch to twice the size commits 4, a step 9 and a reset 5. A pinch still
    // in progress commits nothing, and taps stay off for it.
    const std::vector<Case> cases = {
        {"a pinch's settle pending", [&] { pinch(2); }, 4, false},
        {"a column step pending", [&] { zoom->columnStep(1); }, 9, false},
        {"a reset and its scroll pending", [&] { zoom->reselect("newest"); }, 5, false},
        {"nothing pending", [] {}, 8, false},
        {"a pinch still under the fingers", [&] { zoom->liveScaleChanged(2); }, 8, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new zoom for each row, because the last one ends with its pinch unfinished and
        // leftovers like that would carry over.
        zoom = std::make_unique<Zoom>(scheduler, [this] { return presenting; });
        zoom->setScrollCallback([this](const std::string& id, std::chrono::milliseconds duration) {
            scrolls.push_back({id, duration, scheduler.now()});
        });
        scrolls.clear();
        zoom->restoreColumns(8);
        c.before();
        // The return begins while the viewer still counts as presenting, so the commit must not be
        // refused the way pinches and steps are.
        presenting = true;
        zoom->viewerReturnStarted();
        EXPECT_EQ(zoom->settledColumns(), c.settled);
        EXPECT_FALSE(zoom->settlingColumns());
        EXPECT_EQ(zoom->ignoresTaps(), c.ignoresTaps);
        // The steps are cancelled outright, not left to wake up and find nothing to do. The second
        // that passes next confirms that neither the count nor the scroll changes afterwards.
        EXPECT_EQ(scheduler.pending(), 0u);
        scheduler.advance(1s);
        EXPECT_EQ(zoom->settledColumns(), c.settled);
        EXPECT_TRUE(scrolls.empty());
        // Otherwise the next row's pinch or step would be ignored as input under a viewer.
        presenting = false;
    }
}

TEST_F(ColumnZoomTest, PendingStepsDieWithTheirGrid) {
    pinch(2);
    zoom->reselect("newest");
    EXPECT_GT(scheduler.pending(), 0u);
    // This is the smart pointer's reset, which destroys the zoom. Its pending steps must leave the
    // scheduler with it, or the next advance would call into a destroyed object.
    zoom.reset();
    EXPECT_EQ(scheduler.pending(), 0u);
    scheduler.advance(1s);
}
