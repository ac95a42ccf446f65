// The shared lock answer: one reading thread whatever the callers' threads, a burst of callers
// served by one read, a recent answer reused and an old one read again, and a caller that is
// cancelled or meets a failed read told "locked".
#include "support/HangGuard.hpp"
#include "support/TestGate.hpp"
#include "platform/concurrency/CancellationError.hpp"
#include "platform/concurrency/Task.hpp"
#include "platform/ui/ProtectedDataMonitor.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace kestrune;
using namespace kestrune::testing;
using namespace std::chrono_literals;

namespace {

TEST(ProtectedDataMonitor, ManyCallersShareReadsMadeOneAtATimeOnOneThread) {
    ManualClock clock;
    std::mutex mutex;
    std::set<std::thread::id> readers;
    std::atomic<int> reads{0};
    std::atomic<int> inRead{0};
    std::atomic<int> overlaps{0};
    ProtectedDataMonitor monitor(
        [&] {
            if (inRead.fetch_add(1) != 0) ++overlaps;
            {
                const std::lock_guard lock(mutex);
                readers.insert(std::this_thread::get_id());
            }
            std::this_thread::sleep_for(1ms);
            // Every answer is old by the time the next caller asks.
            clock.advance(ProtectedDataMonitor::freshFor);
            --inRead;
            return reads.fetch_add(1) % 2 == 1;
        },
        clock);

    constexpr int threads = 32;
    constexpr int callsEach = 50;
    std::vector<std::thread> callers;
    for (int i = 0; i < threads; ++i) {
        callers.emplace_back([&monitor] {
            for (int call = 0; call < callsEach; ++call) monitor.isLocked();
        });
    }
    for (auto& caller : callers) caller.join();

    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(readers.size(), 1u);
    EXPECT_EQ(readers.count(std::this_thread::get_id()), 0u);
    // Callers that came while a read was under way took its answer.
    EXPECT_GT(reads, 0);
    EXPECT_LT(reads, threads * callsEach);
}

TEST(ProtectedDataMonitor, ARecentAnswerIsReusedAndAnOldOneReadAgain) {
    ManualClock clock;
    std::atomic<bool> locked{false};
    std::atomic<int> reads{0};
    ProtectedDataMonitor monitor(
        [&] {
            ++reads;
            return locked.load();
        },
        clock);

    EXPECT_FALSE(monitor.isLocked());
    locked = true;
    clock.advance(ProtectedDataMonitor::freshFor - 1ms);
    EXPECT_FALSE(monitor.isLocked());
    EXPECT_EQ(reads, 1);
    clock.advance(1ms);
    EXPECT_TRUE(monitor.isLocked());
    EXPECT_EQ(reads, 2);
}

TEST(ProtectedDataMonitor, ACancelledCallerAndAFailedReadCountAsLocked) {
    auto gate = std::make_shared<TestGate>();
    ProtectedDataMonitor monitor([gate] {
        gate->pass();
        return false;
    });

    // A read that hangs: its caller's cancellation ends the wait.
    Task<bool> waiting([&monitor] { return monitor.isLocked(); });
    const auto release = std::shared_ptr<void>(nullptr, [gate](void*) { gate->release(); });
    ASSERT_TRUE(gate->waitForArrivals(1));
    waiting.cancel();
    ASSERT_EQ(waiting.future().wait_for(kHangGuard), std::future_status::ready);
    EXPECT_TRUE(waiting.value());

    ProtectedDataMonitor failing([] () -> bool { throw std::runtime_error("no bus"); });
    EXPECT_TRUE(failing.isLocked());
}

}  // namespace
