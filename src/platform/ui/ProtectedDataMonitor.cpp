/*
 * Runs a blocking read on one thread and shares its answer among callers. isLocked() returns a
 * fresh answer, or asks for a read and waits until the count of finished reads moves on; work()
 * takes the request and reads with the mutex released, so callers can queue up meanwhile.
 */
#include "platform/ui/ProtectedDataMonitor.hpp"

#include "platform/concurrency/TaskContext.hpp"

#include <utility>

namespace kestrune {

ProtectedDataMonitor::ProtectedDataMonitor(std::function<bool()> read, Clock& clock)
    : read_(std::move(read)), clock_(clock), thread_([this](std::stop_token stop) { work(std::move(stop)); }) {}

ProtectedDataMonitor::~ProtectedDataMonitor() {
    thread_.request_stop();
    thread_.join();
}

bool ProtectedDataMonitor::isLocked() const {
    std::unique_lock lock(mutex_);
    // Age counts from the start of the read: one that took 3 s is already stale for a new caller,
    // though those who waited for it still take it.
    if (answerBegun_ && clock_.now() - *answerBegun_ < freshFor) return answer_;
    // The read under way, or the next one.
    const std::uint64_t awaited = readsDone_ + 1;
    if (!reading_) {
        wanted_ = true;
        changed_.notify_all();
    }
    if (!changed_.wait(lock, currentStopToken(), [&] { return readsDone_ >= awaited; })) return true;
    return answer_;
}

void ProtectedDataMonitor::work(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (changed_.wait(lock, stop, [this] { return wanted_; })) {
        wanted_ = false;
        reading_ = true;
        const Clock::TimePoint begun = clock_.now();
        lock.unlock();
        // Stays true when the read throws.
        bool locked = true;
        try {
            locked = read_();
        } catch (...) {
        }
        lock.lock();
        reading_ = false;
        answer_ = locked;
        answerBegun_ = begun;
        ++readsDone_;
        changed_.notify_all();
    }
}

}  // namespace kestrune
