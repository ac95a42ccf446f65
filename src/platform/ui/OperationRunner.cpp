/*
 * Lets a worker's posts through to the main thread only while their operation is current, and
 * keeps superseded workers until they can be let go. The generation is checked when a post runs,
 * not when it is queued, so raising it also silences posts already waiting in the event loop.
 */
#include "platform/ui/OperationRunner.hpp"

#include <algorithm>

namespace kestrune {

namespace detail {

void TaggedExecutor::post(std::function<void()> work) {
    state_->post([state = state_, generation = generation_, work = std::move(work)] {
        if (state->isCurrent(generation)) work();
    });
}

void CoalescingExecutor::post(std::function<void()> work) {
    {
        std::lock_guard lock(slot_->mutex);
        // Reports of 10, 20 and 30 before the event loop turns leave one queued post, which
        // delivers 30.
        slot_->newest = std::move(work);
        if (slot_->queued) return;
        slot_->queued = true;
    }
    state_->post([state = state_, generation = generation_, slot = slot_] {
        std::function<void()> newest;
        {
            std::lock_guard lock(slot->mutex);
            newest = std::move(slot->newest);
            slot->newest = nullptr;
            // Cleared before the work runs, so a report made meanwhile queues a post of its own.
            slot->queued = false;
        }
        if (newest && state->isCurrent(generation)) newest();
    });
}

}  // namespace detail

OperationRunner::OperationRunner(QObject& viewModel)
    : state_(std::make_shared<detail::OperationRunnerState>(viewModel)) {}

OperationRunner::~OperationRunner() {
    // Set before the joins: whatever the workers post on their way out is then dropped.
    state_->closed = true;
    // Ask every worker first so they stop side by side, then join them all.
    if (current_) current_->cancel();
    for (auto& task : retired_) task->cancel();
    current_.reset();
    retired_.clear();
}

void OperationRunner::cancel() {
    if (current_) current_->cancel();
}

void OperationRunner::abandon() {
    ++state_->generation;
    running_ = false;
    retireCurrent();
}

std::size_t OperationRunner::runningTaskCount() const {
    std::size_t count = current_ && !current_->isDone() ? 1 : 0;
    for (const auto& task : retired_) count += !task->isDone();
    return count;
}

void OperationRunner::retireCurrent() {
    if (current_) {
        current_->cancel();
        retired_.push_back(std::move(current_));
    }
    // Only tasks that have returned are let go here, so the main thread never waits on a worker.
    std::erase_if(retired_, [](const auto& task) { return task->isDone(); });
}

void OperationRunner::finished(std::uint64_t generation) {
    // Operations started beside arrive with kBeside, which doesn't match the counter, so their end
    // leaves the current operation alone.
    if (generation != state_->generation) return;
    running_ = false;
    // The worker posts this from inside its own task and may not have returned yet, so the task is
    // parked, not destroyed.
    retireCurrent();
}

}  // namespace kestrune
