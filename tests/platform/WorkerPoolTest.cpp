// The fixed pool that runs jobs callers start by the hundred: order, bound, and cancellation of
// queued and running jobs.
#include "platform/concurrency/CancellationError.hpp"
#include "platform/concurrency/TaskContext.hpp"
#include "platform/concurrency/WorkerPool.hpp"
#include "support/HangGuard.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <mutex>
#include <vector>

using namespace kestrune;
using namespace kestrune::testing;

namespace {

// Holds jobs until opened.
struct Door {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int waiting = 0;
    void pass() {
        std::unique_lock lock(mutex);
        ++waiting;
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
        --waiting;
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    bool waitForWaiting(int count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kHangGuard, [&] { return waiting >= count; });
    }
};

bool isCancellation(const std::shared_future<void>& result) {
    try {
        result.get();
    } catch (const CancellationError&) {
        return true;
    }
    return false;
}

TEST(WorkerPoolTest, JobsRunInArrivalOrderWithNoMoreAtOnceThanThreads) {
    // Two threads: the first two jobs start and the rest wait for them.
    WorkerPool pool(2);
    Door door;
    std::atomic<int> running{0};
    std::atomic<int> peak{0};
    std::mutex orderMutex;
    std::vector<int> started;
    std::vector<std::shared_future<void>> results;
    for (int i = 0; i < 6; ++i) {
        results.push_back(pool.submit<void>([&, i] {
            {
                std::lock_guard lock(orderMutex);
                started.push_back(i);
            }
            const int now = ++running;
            int seen = peak;
            while (now > seen && !peak.compare_exchange_weak(seen, now)) {
            }
            door.pass();
            --running;
        }));
    }
    ASSERT_TRUE(door.waitForWaiting(2));
    EXPECT_EQ(pool.pendingJobs(), 6u);
    {
        std::lock_guard lock(orderMutex);
        ASSERT_EQ(started.size(), 2u);
        EXPECT_EQ(std::min(started[0], started[1]), 0);
        EXPECT_EQ(std::max(started[0], started[1]), 1);
    }
    door.release();
    for (auto& result : results) result.get();
    EXPECT_EQ(peak.load(), 2);
    EXPECT_EQ(started.size(), 6u);

    // One thread: the order jobs start in is the order they came in. (With two, a thread may be
    // held between taking a job and starting it, so their starts say nothing about the queue.)
    WorkerPool single(1);
    std::vector<int> order;
    std::vector<std::shared_future<void>> singleResults;
    for (int i = 0; i < 6; ++i) {
        singleResults.push_back(single.submit<void>([&order, i] { order.push_back(i); }));
    }
    for (auto& result : singleResults) result.get();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(WorkerPoolTest, ACancelledCallerDropsItsQueuedJobAtOnceAndStopsItsRunningOne) {
    WorkerPool pool(1);
    std::stop_source runningCaller;
    std::stop_source queuedCaller;
    std::latch started(1);
    std::atomic<bool> sawStop{false};
    std::atomic<bool> queuedRan{false};
    const auto running = pool.submit<void>(
        [&] {
            started.count_down();
            while (!isCurrentTaskCancelled()) std::this_thread::yield();
            sawStop = true;
            checkCancellation();
        },
        runningCaller.get_token());
    started.wait();
    const auto queued = pool.submit<void>([&] { queuedRan = true; }, queuedCaller.get_token());

    // Dropped while the only thread is still busy.
    queuedCaller.request_stop();
    ASSERT_EQ(queued.wait_for(kHangGuard), std::future_status::ready);
    EXPECT_TRUE(isCancellation(queued));

    runningCaller.request_stop();
    EXPECT_TRUE(isCancellation(running));
    EXPECT_TRUE(sawStop);
    // The thread is free again and never ran the dropped job.
    pool.submit<void>([] {}).get();
    EXPECT_FALSE(queuedRan);
}

TEST(WorkerPoolTest, AShutDownDropsTheQueueStopsTheRunningAndRefusesWhatComesLater) {
    WorkerPool pool(1);
    std::latch started(1);
    const auto running = pool.submit<void>([&] {
        started.count_down();
        while (!isCurrentTaskCancelled()) std::this_thread::yield();
        checkCancellation();
    });
    started.wait();
    std::atomic<bool> queuedRan{false};
    const auto queued = pool.submit<void>([&] { queuedRan = true; });
    pool.shutDown();
    EXPECT_TRUE(isCancellation(running));
    EXPECT_TRUE(isCancellation(queued));
    EXPECT_FALSE(queuedRan);
    EXPECT_TRUE(isCancellation(pool.submit<void>([] {})));
}

}  // namespace
