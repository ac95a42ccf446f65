/*
 * Sleeps that a stop request cuts short with CancellationError, on real time or on a time moved by
 * hand. ManualClock's sleepers and waitForSleeps() share one mutex and condition, notified by each
 * new sleep and each advance().
 */
#include "platform/concurrency/Clock.hpp"

#include "platform/concurrency/CancellationError.hpp"
#include "platform/concurrency/TaskContext.hpp"

namespace kestrune {

SystemClock& SystemClock::shared() {
    static SystemClock clock;
    return clock;
}

void SystemClock::sleepFor(Duration duration, std::stop_token token) {
    if (token.stop_requested()) throw CancellationError();
    std::mutex mutex;
    std::condition_variable_any cv;
    std::unique_lock lock(mutex);
    // The predicate stays false, so a spurious wake-up resumes waiting; the timeout or a stop ends
    // it.
    cv.wait_for(lock, token, duration, [] { return false; });
    if (token.stop_requested()) throw CancellationError();
}

Clock::TimePoint ManualClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

void ManualClock::sleepFor(Duration duration, std::stop_token token) {
    std::unique_lock lock(mutex_);
    if (token.stop_requested()) throw CancellationError();
    // Slept for 5 s at 10 s, it ends at 15 s: advancing by 3 s isn't enough, 2 s more is.
    const TimePoint deadline = now_ + duration;
    sleeps_.push_back(duration);
    changed_.notify_all();
    changed_.wait(lock, token, [&] { return now_ >= deadline; });
    // Woken short of the deadline means stopped; a deadline already reached wins over a stop.
    if (now_ < deadline) throw CancellationError();
}

void ManualClock::advance(Duration duration) {
    std::lock_guard lock(mutex_);
    now_ += duration;
    changed_.notify_all();
}

std::vector<Duration> ManualClock::sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
}

bool ManualClock::waitForSleeps(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return sleeps_.size() >= count; });
}

void sleepFor(Duration duration, Clock& clock) { clock.sleepFor(duration, currentStopToken()); }

}  // namespace kestrune
