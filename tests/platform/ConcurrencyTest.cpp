/*
 * Exercises tasks, task locals, clocks and the main-thread queue, with the order of events set by
 * latches and a manual clock instead of real delays. A test first waits until the bodies have
 * reached a known point, then cancels or advances time. Results and exceptions come back through
 * value(), which waits for the body to end. kHangGuard bounds the waits for sleeps, so a lost
 * sleep fails the test.
 */
#include "platform/concurrency/CancellationError.hpp"
#include "platform/concurrency/Clock.hpp"
#include "platform/concurrency/MainExecutor.hpp"
#include "platform/concurrency/Task.hpp"
#include "support/HangGuard.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <stdexcept>
#include <string>

using namespace kestrune;
using kestrune::testing::kHangGuard;
using namespace std::chrono_literals;

TEST(Task, ReturnsValuesAndRethrowsErrors) {
    Task<int> ok([] { return 42; });
    EXPECT_EQ(ok.value(), 42);
    Task<void> failing([] { throw std::runtime_error("boom"); });
    EXPECT_THROW(failing.value(), std::runtime_error);
}

TEST(Task, CancellationReachesTheBodyAndItsChildrenButNotDetachedOrUnlinkedTasks) {
    // One count each for the parent, child, detached and unlinked bodies, so wait() passes once
    // all four are running.
    std::latch started(4);
    ManualClock clock;
    std::atomic<bool> detachedFinished{false};
    std::atomic<bool> unlinkedFinished{false};
    Task<std::string> parent([&] {
        Task<void> child([&] {
            started.count_down();
            sleepFor(1h, clock);  // only cancellation ends this
        });
        auto detached = Task<void>::detached([&] {
            started.count_down();
            clock.sleepFor(1s, currentStopToken());
            detachedFinished = !isCurrentTaskCancelled();
        });
        auto unlinked = Task<void>::unlinked([&] {
            started.count_down();
            clock.sleepFor(1s, currentStopToken());
            unlinkedFinished = !isCurrentTaskCancelled();
        });
        started.count_down();
        try {
            // The clock never moves by an hour, so this throws only after parent.cancel(). The
            // other two tasks are still asleep then; advancing one second wakes them, and each
            // records whether cancellation had reached it.
            child.value();
        } catch (const CancellationError&) {
            clock.advance(1s);
            detached.value();
            unlinked.value();
            return std::string("child cancelled");
        }
        return std::string("child finished");
    });
    started.wait();
    // The three sleeps belong to the child, the detached and the unlinked task. Without this wait
    // the clock could advance before one of them had begun, and that sleep would need a further
    // second that never comes.
    ASSERT_TRUE(clock.waitForSleeps(3, kHangGuard));
    parent.cancel();
    EXPECT_EQ(parent.value(), "child cancelled");
    EXPECT_TRUE(detachedFinished);
    EXPECT_TRUE(unlinkedFinished);
}

TEST(Task, TaskLocalsAreInheritedByChildrenAndUnlinkedTasksOnly) {
    // Static storage lets the lambdas below use the variable without capturing it.
    static const TaskLocal<int> scope;
    EXPECT_FALSE(scope.get().has_value());
    scope.withValue(7, [] {
        EXPECT_EQ(scope.get(), 7);
        Task<std::optional<int>> child([] { return scope.get(); });
        auto detached = Task<std::optional<int>>::detached([] { return scope.get(); });
        auto unlinked = Task<std::optional<int>>::unlinked([] { return scope.get(); });
        EXPECT_EQ(child.value(), 7);
        EXPECT_EQ(unlinked.value(), 7);
        EXPECT_FALSE(detached.value().has_value());
        // An inner binding hides the outer one only while its function runs, so 7 must be back
        // afterwards.
        scope.withValue(8, [] { EXPECT_EQ(scope.get(), 8); });
        EXPECT_EQ(scope.get(), 7);
    });
    EXPECT_FALSE(scope.get().has_value());
}

TEST(Task, CheckCancellationThrowsOnlyOnceStopWasRequested) {
    std::latch ready(1);
    std::latch cancelled(1);
    Task<int> task([&] {
        checkCancellation();
        ready.count_down();
        // Holds the body between its two checks until cancel() has been called, so the first check
        // must pass and the second must throw.
        cancelled.wait();
        checkCancellation();
        return 1;
    });
    ready.wait();
    task.cancel();
    cancelled.count_down();
    EXPECT_THROW(task.value(), CancellationError);
    // The test's own thread is in no cancelled task, so the same call does nothing here.
    EXPECT_NO_THROW(checkCancellation());
}

TEST(Clock, ManualClockRecordsSleepsAndWakesOnAdvance) {
    ManualClock clock;
    Task<void> sleeper([&] {
        sleepFor(750ms, clock);
        sleepFor(1500ms, clock);
    });
    ASSERT_TRUE(clock.waitForSleeps(1, kHangGuard));
    clock.advance(750ms);
    // The count covers all sleeps recorded so far: the first has already ended, yet the second is
    // awaited as number 2.
    ASSERT_TRUE(clock.waitForSleeps(2, kHangGuard));
    clock.advance(1500ms);
    sleeper.value();
    EXPECT_EQ(clock.sleeps(), (std::vector<Duration>{750ms, 1500ms}));
}

TEST(Clock, SystemSleepWakesEarlyOnCancellation) {
    Task<void> sleeper([] { sleepFor(1h); });
    // The cancel may land before or during the sleep, and value() must throw in both cases.
    sleeper.cancel();
    EXPECT_THROW(sleeper.value(), CancellationError);
}

TEST(MainExecutor, QueueRunsPostedWorkOnTheDrainingThread) {
    QueueMainExecutor main;
    std::atomic<int> ran{0};
    Task<void> worker([&] {
        EXPECT_FALSE(main.isMainThread());
        main.post([&] {
            EXPECT_TRUE(main.isMainThread());
            ++ran;
        });
    });
    worker.value();
    // The worker has ended, yet its posted function is still queued: post() must not run it on the
    // worker's thread.
    EXPECT_EQ(main.pending(), 1u);
    EXPECT_EQ(main.drain(), 1u);
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(main.runUntil([&] { return ran == 1; }, 10ms));
}

TEST(MainExecutor, RunUntilNoticesWorkThatEndsWithoutPosting) {
    QueueMainExecutor main;
    std::atomic<bool> finished{false};
    Task<void> worker([&] { finished = true; });
    // With a day-long limit, returning at all shows the condition was seen without a post.
    EXPECT_TRUE(main.runUntil([&] { return finished.load(); }, std::chrono::hours(24)));
}
