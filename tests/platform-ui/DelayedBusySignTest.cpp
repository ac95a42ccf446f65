// The one rule for busy signs, on a clock the test moves: a sign only after half a second of
// waiting, gone at once when the wait ends, and never lit by a step of a wait that ended.
#include "platform/ui/DelayedBusySign.hpp"
#include "support/ManualStepScheduler.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

using namespace kestrune;
using namespace kestrune::testing;
using namespace std::chrono_literals;

namespace {

struct Step {
    std::chrono::milliseconds at;
    // Set the wait at `at`, or only look.
    std::optional<bool> waiting;
    bool shown;
};

TEST(DelayedBusySignTest, ShowsOnlyAfterHalfASecondOfWaitingAndGoesWithTheWait) {
    struct Row {
        std::string name;
        std::vector<Step> steps;
    };
    const std::vector<Row> rows = {
        {"a long wait", {{0ms, true, false}, {499ms, {}, false}, {500ms, {}, true}, {3000ms, {}, true},
                         {3001ms, false, false}}},
        {"a quick answer", {{0ms, true, false}, {499ms, false, false}, {2000ms, {}, false}}},
        // The first wait's step falls due during the second: the second waits its own half second.
        {"a wait again soon after", {{0ms, true, false}, {300ms, false, false}, {400ms, true, false},
                                     {899ms, {}, false}, {900ms, {}, true}}},
        {"the same wait said twice", {{0ms, true, false}, {300ms, true, false}, {500ms, {}, true}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ManualStepScheduler scheduler;
        std::vector<DelayedStep> steps;
        DelayedBusySign sign(nullptr, [&](std::chrono::milliseconds delay, std::function<void()> step) {
            steps.push_back(scheduler.schedule(delay, std::move(step)));
        });
        int changes = 0;
        QObject::connect(&sign, &DelayedBusySign::shownChanged, [&] { ++changes; });
        int expectedChanges = 0;
        bool wasShown = false;
        for (const Step& step : row.steps) {
            scheduler.advance(step.at - scheduler.now());
            if (step.waiting) sign.setWaiting(*step.waiting);
            EXPECT_EQ(sign.shown(), step.shown) << "at " << step.at.count() << " ms";
            expectedChanges += sign.shown() != wasShown;
            wasShown = sign.shown();
        }
        EXPECT_EQ(changes, expectedChanges);
    }
}

// A sign that goes before its step falls due is not reached by it.
TEST(DelayedBusySignTest, AStepOutlivingItsSignDoesNothing) {
    ManualStepScheduler scheduler;
    std::vector<DelayedStep> steps;
    {
        DelayedBusySign sign(nullptr, [&](std::chrono::milliseconds delay, std::function<void()> step) {
            steps.push_back(scheduler.schedule(delay, std::move(step)));
        });
        sign.setWaiting(true);
    }
    scheduler.advance(1s);
    SUCCEED();
}

}  // namespace
