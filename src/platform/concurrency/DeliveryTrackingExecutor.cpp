/*
 * Wraps each posted piece of work in an object that takes one off a shared count when it has run
 * or is destroyed unrun. The finishing call waits for that count to reach zero and then sets a
 * flag that turns away later posts and skips work not yet started. Count, flag and mutex sit in a
 * block co-owned by the deliveries, so one still queued can settle after the executor itself is
 * gone.
 */
#include "platform/concurrency/DeliveryTrackingExecutor.hpp"

namespace kestrune {

class DeliveryTrackingExecutor::Delivery {
public:
    Delivery(std::shared_ptr<State> state, std::function<void()> work)
        : state_(std::move(state)), work_(std::move(work)) {}
    Delivery(const Delivery&) = delete;
    Delivery& operator=(const Delivery&) = delete;
    ~Delivery() { done(); }

    void run() {
        if (!state_) return;
        bool finished = false;
        {
            std::lock_guard lock(state_->mutex);
            finished = state_->finished;
        }
        // Called with the mutex released, so the work may itself post or ask for the count.
        if (!finished) work_();
        done();
    }

private:
    void done() {
        if (!state_) return;
        // Emptying the member makes settling happen once: the destructor after a completed run
        // finds null and returns.
        const std::shared_ptr<State> state = std::move(state_);
        state_.reset();
        {
            std::lock_guard lock(state->mutex);
            --state->pending;
        }
        state->changed.notify_all();
    }

    std::shared_ptr<State> state_;
    std::function<void()> work_;
};

DeliveryTrackingExecutor::DeliveryTrackingExecutor(MainExecutor& target) : target_(target) {}

void DeliveryTrackingExecutor::post(std::function<void()> work) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->finished) return;
        // Counted before the hand-over, so work that runs at once cannot take the count below
        // zero.
        ++state_->pending;
    }
    // std::function needs a copyable target: the delivery is shared by the copies.
    auto delivery = std::make_shared<Delivery>(state_, std::move(work));
    target_.post([delivery] { delivery->run(); });
}

bool DeliveryTrackingExecutor::finish(std::stop_token stop) {
    std::unique_lock lock(state_->mutex);
    if (!target_.isMainThread()) {
        state_->changed.wait(lock, stop, [&] { return state_->pending == 0; });
    }
    state_->finished = true;
    return state_->pending == 0;
}

std::size_t DeliveryTrackingExecutor::pending() const {
    std::lock_guard lock(state_->mutex);
    return state_->pending;
}

}  // namespace kestrune
