#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <vector>

namespace kestrune {

using Duration = std::chrono::nanoseconds;

// Time as the code that waits sees it; tests use ManualClock so back-off and expiry need no real waiting.
class Clock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    // Returns after `duration`, or throws CancellationError as soon as `token` is stopped.
    virtual void sleepFor(Duration duration, std::stop_token token) = 0;
};

class SystemClock final : public Clock {
public:
    static SystemClock& shared();
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    void sleepFor(Duration duration, std::stop_token token) override;
};

// A clock that moves only when told to; sleepers wake when it passes their deadline.
class ManualClock final : public Clock {
public:
    TimePoint now() const override;
    void sleepFor(Duration duration, std::stop_token token) override;

    void advance(Duration duration);
    // Every duration a sleeper asked for, in order.
    std::vector<Duration> sleeps() const;
    // Blocks until at least `count` sleeps have been requested in total (or `timeout` of real time passed).
    bool waitForSleeps(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    TimePoint now_{};
    std::vector<Duration> sleeps_;
};

// Sleeps on `clock` (the system clock by default), waking early with CancellationError
// when the current task is cancelled.
void sleepFor(Duration duration, Clock& clock = SystemClock::shared());

}  // namespace kestrune
