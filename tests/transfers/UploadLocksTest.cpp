// Per-source upload locks: exclusion, hand-over on release, and cancellation of a waiting task.
#include "transfers/ZorvaneUploadLocks.hpp"

#include "platform/concurrency/CancellationError.hpp"
#include "platform/concurrency/Task.hpp"
#include "support/HangGuard.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace kestrune;

namespace {

// Waits (in real time, bounded) for another thread to reach a state; never a timing assertion.
bool eventually(const std::function<bool()>& condition) {
    // The steady clock does not jump when the system time is set, so the bound holds. The loop
    // tests the condition before the deadline, so a state already reached returns true without any
    // sleep.
    const auto deadline = std::chrono::steady_clock::now() + kestrune::testing::kHangGuard;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The tests can share this key because each one builds its own locks object.
const std::string key = "file:space-1::/home/ada/a.heic";

TEST(UploadLocks, EachReleaseHandsTheKeyToExactlyOneWaiter) {
    ZorvaneUploadLocks locks;
    locks.acquire(key);
    EXPECT_TRUE(locks.isHeld(key));

    // Each waiter keeps the key once it has it; the test releases on its behalf.
    std::atomic<int> finished{0};
    // Declared after locks and finished, which the tasks capture by reference, so the tasks are
    // destroyed before either of them. Holding them by pointer keeps each Task in place when the
    // vector grows.
    std::vector<std::unique_ptr<Task<void>>> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.push_back(std::make_unique<Task<void>>([&] {
            locks.acquire(key);
            ++finished;
        }));
    }
    // All three must be queued before the first release. A release with nobody waiting would free
    // the key, and the waiter counts below would no longer follow the rounds.
    ASSERT_TRUE(eventually([&] { return locks.waiterCount(key) == 3; }));
    EXPECT_EQ(finished, 0) << "nobody gets a held key";

    // Round 1 expects finished 1 and 2 still waiting, round 2 expects 2 and 1, round 3 expects 3
    // and 0. A release that woke two waiters would break the count in its round.
    for (int released = 1; released <= 3; ++released) {
        locks.release(key);
        ASSERT_TRUE(eventually([&] { return finished == released; }));
        EXPECT_EQ(locks.waiterCount(key), static_cast<std::size_t>(3 - released)) << "one waiter per release";
        EXPECT_TRUE(locks.isHeld(key)) << "handed over, never free in between";
    }
    // value() rethrows what the task threw, so an acquire that failed would surface here.
    for (auto& waiter : waiters) waiter->value();
    EXPECT_EQ(finished, 3);
    // The last waiter still owns the key: four acquires in all need four releases.
    locks.release(key);
    EXPECT_FALSE(locks.isHeld(key));
}

TEST(UploadLocks, ACancelledWaiterThrowsAndOwnsNothing) {
    ZorvaneUploadLocks locks;
    locks.acquire(key);
    Task<void> waiter([&] { locks.acquire(key); });
    // Makes sure the cancel below hits a task that is already waiting, not one that has yet to
    // call acquire.
    ASSERT_TRUE(eventually([&] { return locks.waiterCount(key) == 1; }));

    waiter.cancel();
    EXPECT_THROW(waiter.value(), CancellationError);
    // The cancelled task has to leave the queue, or the owner's release would hand the key to a
    // task that never gives it back.
    EXPECT_EQ(locks.waiterCount(key), 0u);
    EXPECT_TRUE(locks.isHeld(key)) << "the owner is unaffected";

    // With no waiter left the owner's release frees the key for anyone.
    locks.release(key);
    EXPECT_FALSE(locks.isHeld(key));
    locks.acquire(key);
    locks.release(key);
}

TEST(UploadLocks, ATaskCancelledBeforehandGetsNoKeyEvenAFreeOne) {
    ZorvaneUploadLocks locks;
    std::stop_source stop;
    stop.request_stop();
    // acquire takes no token argument, so the stop request reaches it through withStopToken. The
    // key is free here, which shows that cancellation counts even when no wait is needed.
    withStopToken(stop.get_token(), [&] { EXPECT_THROW(locks.acquire(key), CancellationError); });
    EXPECT_FALSE(locks.isHeld(key));
}

TEST(UploadLocks, KeysAreIndependentAndAStrayReleaseChangesNothing) {
    ZorvaneUploadLocks locks;
    locks.release("never acquired");
    EXPECT_FALSE(locks.isHeld("never acquired"));

    locks.acquire("file:space-1::/a");
    locks.acquire("file:space-2::/a");  // another destination: not blocked
    locks.acquire("photos:space-1::/a");
    EXPECT_TRUE(locks.isHeld("file:space-1::/a"));
    EXPECT_TRUE(locks.isHeld("file:space-2::/a"));
    locks.release("file:space-1::/a");
    EXPECT_FALSE(locks.isHeld("file:space-1::/a"));
    EXPECT_TRUE(locks.isHeld("file:space-2::/a"));
}

TEST(UploadLocks, AHoldReleasesOnEveryWayOut) {
    ZorvaneUploadLocks locks;
    // The hold is a local of the inner block, so unwinding destroys it before the exception
    // reaches the macro, and the key is free by the check that follows.
    EXPECT_THROW(
        {
            ZorvaneUploadLockHold hold(locks, key);
            EXPECT_TRUE(locks.isHeld(key));
            throw std::runtime_error("upload failed");
        },
        std::runtime_error);
    EXPECT_FALSE(locks.isHeld(key));

    // A hold whose wait was cancelled releases nothing of the owner's.
    locks.acquire(key);
    // The wait happens in the hold's constructor. When that throws, C++ never runs the destructor,
    // so no release is made for a key this task did not get.
    Task<void> waiter([&] { ZorvaneUploadLockHold hold(locks, key); });
    ASSERT_TRUE(eventually([&] { return locks.waiterCount(key) == 1; }));
    waiter.cancel();
    EXPECT_THROW(waiter.value(), CancellationError);
    EXPECT_TRUE(locks.isHeld(key));
    locks.release(key);
}

}  // namespace
