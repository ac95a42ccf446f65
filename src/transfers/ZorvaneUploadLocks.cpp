/*
 * Hands out keys one owner at a time. held_ lists the owned keys and waiters_ the queues behind
 * them, both guarded by mutex_; acquire takes a free key or queues, and release passes the key on
 * or frees it.
 */
#include "transfers/ZorvaneUploadLocks.hpp"

#include "platform/concurrency/CancellationError.hpp"
#include "platform/concurrency/TaskContext.hpp"

namespace kestrune {

void ZorvaneUploadLocks::acquire(const std::string& key) {
    std::stop_token token = currentStopToken();
    std::unique_lock lock(mutex_);
    if (token.stop_requested()) throw CancellationError();
    if (held_.insert(key).second) return;

    auto waiter = std::make_shared<Waiter>();
    waiters_[key].push_back(waiter);
    // changed_ serves all keys, so each waiter tests its own flag.
    changed_.wait(lock, token, [&] { return waiter->granted; });
    // A grant outranks a stop request: release has already dequeued this waiter, so throwing here
    // would leave the key held with no owner.
    if (waiter->granted) return;

    // Still queued, this waiter must leave, or a later release would grant the key to a caller
    // that is gone.
    const auto queue = waiters_.find(key);
    if (queue != waiters_.end()) {
        queue->second.remove(waiter);
        if (queue->second.empty()) waiters_.erase(queue);
    }
    throw CancellationError();
}

void ZorvaneUploadLocks::release(const std::string& key) {
    std::lock_guard lock(mutex_);
    const auto queue = waiters_.find(key);
    if (queue == waiters_.end()) {
        held_.erase(key);
        return;
    }
    // The key stays in held_, so a newcomer cannot slip in before the waiter wakes.
    queue->second.front()->granted = true;
    queue->second.pop_front();
    if (queue->second.empty()) waiters_.erase(queue);
    changed_.notify_all();
}

bool ZorvaneUploadLocks::isHeld(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return held_.count(key) != 0;
}

std::size_t ZorvaneUploadLocks::waiterCount(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto queue = waiters_.find(key);
    return queue == waiters_.end() ? 0 : queue->second.size();
}

}  // namespace kestrune
