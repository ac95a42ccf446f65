// Holding the pointer or Space on an archive: the hold begins after 0.2 s within 24 points and
// ends at the release; shorter or wandering presses are no hold.
#include "viewer/ImmersiveHoldPress.hpp"

#include "support/ManualStepScheduler.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kestrune;
using namespace std::chrono_literals;
using kestrune::testing::ManualStepScheduler;

namespace {

TEST(HoldRulesTest, AHoldBeginsAfterTwoTenthsOfASecondWithinTwentyFourPointsAndEndsAtTheRelease) {
    // Each step: a wait (w), a press at the origin (p), a move to a point (m), a release (r), a cancel (c).
    struct Step {
        char what;
        std::chrono::milliseconds wait{0};
        PhotoPoint point{};
    };
    struct Row {
        std::string name;
        std::vector<Step> steps;
        std::vector<std::string> events;
    };
    const std::vector<Row> rows = {
        {"held, then released", {{'p'}, {'w', 199ms}, {'w', 1ms}, {'w', 500ms}, {'r'}}, {"began", "ended"}},
        {"released at 199 ms", {{'p'}, {'w', 199ms}, {'r'}, {'w', 1s}}, {}},
        {"a tremble within 24 points still holds", {{'p'}, {'m', 0ms, {14, 19}}, {'w', 200ms}, {'r'}}, {"began", "ended"}},
        {"moved 24.2 points away first: no hold", {{'p'}, {'m', 0ms, {15, 19}}, {'w', 1s}, {'r'}}, {}},
        {"moving after the hold began keeps it", {{'p'}, {'w', 200ms}, {'m', 0ms, {300, 0}}, {'r'}}, {"began", "ended"}},
        {"a key's repeat does not restart the wait", {{'p'}, {'w', 150ms}, {'p'}, {'w', 50ms}, {'r'}}, {"began", "ended"}},
        {"a drag took over: the hold ends", {{'p'}, {'w', 250ms}, {'c'}, {'r'}}, {"began", "ended"}},
        {"a drag took over before: no hold", {{'p'}, {'w', 100ms}, {'c'}, {'w', 1s}}, {}},
        {"a release without a press", {{'r'}}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ManualStepScheduler scheduler;
        std::vector<std::string> events;
        ImmersiveHoldPress hold(scheduler, [&] { events.push_back("began"); }, [&] { events.push_back("ended"); });
        for (const Step& step : row.steps) {
            switch (step.what) {
                case 'p': hold.press({0, 0}); break;
                case 'm': hold.moved(step.point); break;
                case 'r': hold.released(); break;
                case 'c': hold.cancel(); break;
                default: scheduler.advance(step.wait); break;
            }
        }
        EXPECT_EQ(events, row.events);
        EXPECT_FALSE(hold.holding());
        EXPECT_FALSE(hold.pressed());
    }
}

}  // namespace
