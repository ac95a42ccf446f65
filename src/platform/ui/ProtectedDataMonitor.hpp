#pragma once

#include "platform/concurrency/Clock.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace kestrune {

// Asks whether protected data is locked (ProtectedDataState::isLocked) on one thread of its own,
// and hands every caller the same recent answer. Qt 6.4's blocking D-Bus calls corrupt the heap
// when several threads make them at once and get error replies (no Secret Service, no system
// bus), so the reads never overlap; and a burst of callers costs one read, not one each.
class ProtectedDataMonitor {
public:
    // Long enough for a burst of requests to share one read, short enough that a lock that has
    // just come is seen by the next request but one.
    static constexpr std::chrono::milliseconds freshFor{2000};

    // `read` runs on the monitor's thread only.
    explicit ProtectedDataMonitor(std::function<bool()> read, Clock& clock = SystemClock::shared());
    // Waits for a read under way.
    ~ProtectedDataMonitor();
    ProtectedDataMonitor(const ProtectedDataMonitor&) = delete;
    ProtectedDataMonitor& operator=(const ProtectedDataMonitor&) = delete;

    // Any thread. The answer of a read begun less than freshFor ago, else waits for the next one
    // (one under way counts). A caller whose task is cancelled meanwhile gets true at once: what
    // we cannot tell to be available counts as protected. So does a read that threw.
    bool isLocked() const;

private:
    void work(std::stop_token stop);

    std::function<bool()> read_;
    Clock& clock_;
    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    mutable bool wanted_ = false;
    std::uint64_t readsDone_ = 0;
    bool reading_ = false;
    bool answer_ = true;
    std::optional<Clock::TimePoint> answerBegun_;
    // Last: stopped and joined before the rest goes.
    std::jthread thread_;
};

}  // namespace kestrune
