// Delayed steps and the hand-driven scheduler the tests run them on: order, voiding by handle,
// and steps that schedule more.
#include "photos/DelayedStepScheduler.hpp"

#include "support/ManualStepScheduler.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kestrune;
using namespace std::chrono_literals;
using kestrune::testing::ManualStepScheduler;

TEST(DelayedStepTest, StepsRunInTimeOrderUnlessTheirHandleVoidsThem) {
    ManualStepScheduler scheduler;
    std::vector<std::string> ran;
    // Each returned step keeps its own copy of the name, because the parameter is gone by the time
    // the step runs. The list is held by reference, so all steps write to the same one.
    auto note = [&](std::string name) { return [&ran, name] { ran.push_back(name); }; };

    DelayedStep late = scheduler.schedule(300ms, note("late"));
    DelayedStep early = scheduler.schedule(100ms, note("early"));
    DelayedStep tie = scheduler.schedule(100ms, note("tie, scheduled second"));
    DelayedStep cancelled = scheduler.schedule(50ms, note("cancelled"));
    DelayedStep replaced = scheduler.schedule(50ms, note("replaced"));
    cancelled.cancel();
    // Assigning over a handle voids the step it held: the 50 ms step does not run and the 200 ms
    // one takes its place.
    replaced = scheduler.schedule(200ms, note("replacement"));
    { DelayedStep dropped = scheduler.schedule(10ms, note("dropped")); }
    DelayedStep moved = scheduler.schedule(250ms, note("moved"));
    DelayedStep keeper = std::move(moved);
    // Of the eight steps scheduled, late, early, the tie, the replacement and the moved one
    // remain. Voided steps leave the count at once, not when they would have fallen due.
    EXPECT_EQ(scheduler.pending(), 5u);

    scheduler.advance(99ms);
    EXPECT_TRUE(ran.empty());
    // 99 + 201 lands exactly on 300 ms, so this also shows that a step due at the very end of an
    // advance runs.
    scheduler.advance(201ms);
    EXPECT_EQ(ran, (std::vector<std::string>{"early", "tie, scheduled second", "replacement", "moved", "late"}));
    EXPECT_EQ(scheduler.now(), 300ms);
    EXPECT_EQ(scheduler.pending(), 0u);
}

TEST(DelayedStepTest, StepsScheduledByAStepRunWhenTheyFallDueInTheSameAdvance) {
    ManualStepScheduler scheduler;
    std::vector<std::chrono::milliseconds> times;
    // These handles live outside the steps that fill them. A handle local to a step would void the
    // newly scheduled step as soon as the outer one returned.
    DelayedStep second;
    DelayedStep third;
    DelayedStep first = scheduler.schedule(0ms, [&] {
        times.push_back(scheduler.now());
        // The next turn of the main loop, then a real delay.
        second = scheduler.schedule(0ms, [&] {
            times.push_back(scheduler.now());
            third = scheduler.schedule(40ms, [&] { times.push_back(scheduler.now()); });
        });
    });
    scheduler.advance(0ms);
    EXPECT_EQ(times, (std::vector<std::chrono::milliseconds>{0ms, 0ms}));
    scheduler.advance(39ms);
    EXPECT_EQ(times.size(), 2u);
    scheduler.advance(1ms);
    EXPECT_EQ(times, (std::vector<std::chrono::milliseconds>{0ms, 0ms, 40ms}));
}
