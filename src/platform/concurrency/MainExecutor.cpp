/*
 * A mutex-guarded queue that one thread empties by hand, in posting order. Posting wakes a waiting
 * runner; both ways of running first claim the calling thread as the main one, then take work off
 * the front one piece at a time. Neither the work nor the caller's condition is called with the
 * mutex held.
 */
#include "platform/concurrency/MainExecutor.hpp"

#include <algorithm>

namespace kestrune {

void QueueMainExecutor::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
    }
    posted_.notify_all();
}

bool QueueMainExecutor::isMainThread() const {
    std::lock_guard lock(mutex_);
    return std::this_thread::get_id() == mainThread_;
}

bool QueueMainExecutor::runOne(std::unique_lock<std::mutex>& lock) {
    if (queue_.empty()) return false;
    // Taken off the queue before it runs, so work that drains the queue again does not meet
    // itself.
    auto work = std::move(queue_.front());
    queue_.pop_front();
    // The work may post or query this executor, which would deadlock on the mutex if it were still
    // held.
    lock.unlock();
    work();
    lock.lock();
    return true;
}

std::size_t QueueMainExecutor::drain() {
    std::unique_lock lock(mutex_);
    mainThread_ = std::this_thread::get_id();
    std::size_t ran = 0;
    while (runOne(lock)) ++ran;
    return ran;
}

bool QueueMainExecutor::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(mutex_);
    mainThread_ = std::this_thread::get_id();
    while (true) {
        while (runOne(lock)) {
        }
        lock.unlock();
        if (done()) return true;
        lock.lock();
        if (std::chrono::steady_clock::now() >= deadline) {
            // One last look, because the condition may have turned true since the check above; a
            // zero timeout still runs queued work first.
            lock.unlock();
            return done();
        }
        // `done` may turn true without anything being posted (work that ends on another
        // thread), so look again after a short slice instead of waiting for a post alone.
        const auto slice = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(2));
        posted_.wait_until(lock, slice, [&] { return !queue_.empty(); });
    }
}

std::size_t QueueMainExecutor::pending() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

}  // namespace kestrune
