/*
 * Hands out a limited number of permits under one mutex. A caller takes a free slot or queues a
 * waiter, and a release passes its slot to the front waiter, so each successful acquirePermit
 * needs exactly one releasePermit.
 */
#include "share-client/ZorvaneSharePreviewGate.hpp"

#include "platform/concurrency/CancellationError.hpp"
#include "platform/concurrency/TaskContext.hpp"

#include <algorithm>

namespace kestrune {

ZorvaneSharePreviewGate::ZorvaneSharePreviewGate(int limit) : limit_(limit) {}

ZorvaneSharePreviewGate& ZorvaneSharePreviewGate::media() {
    static ZorvaneSharePreviewGate gate(4);
    return gate;
}

ZorvaneSharePreviewGate& ZorvaneSharePreviewGate::repair() {
    static ZorvaneSharePreviewGate gate(2);
    return gate;
}

void ZorvaneSharePreviewGate::acquirePermit() {
    std::stop_token token = currentStopToken();
    std::unique_lock lock(mutex_);
    if (token.stop_requested()) throw CancellationError();
    if (inFlight_ < limit_) {
        ++inFlight_;
        return;
    }
    auto waiter = std::make_shared<Waiter>();
    waiters_.push_back(waiter);
    // Returns on a grant or a stop request. Both can happen together, so the grant is checked
    // next: throwing with a granted permit would lose the slot for good.
    changed_.wait(lock, token, [&] { return waiter->granted; });
    if (waiter->granted) return;  // a release handed the permit over, even if a stop raced it
    waiters_.remove(waiter);
    throw CancellationError();
}

void ZorvaneSharePreviewGate::releasePermit() {
    std::lock_guard lock(mutex_);
    if (waiters_.empty()) {
        inFlight_ = std::max(inFlight_ - 1, 0);
        return;
    }
    // inFlight_ stays as it is, because the slot changes hands without becoming free.
    waiters_.front()->granted = true;
    waiters_.pop_front();
    // The waiters share one condition variable, so waking just one could pick a caller whose flag
    // is still false.
    changed_.notify_all();
}

int ZorvaneSharePreviewGate::inFlight() const {
    std::lock_guard lock(mutex_);
    return inFlight_;
}

std::size_t ZorvaneSharePreviewGate::waiting() const {
    std::lock_guard lock(mutex_);
    return waiters_.size();
}

}  // namespace kestrune
