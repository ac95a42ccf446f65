#pragma once

#include <mutex>
#include <utility>

namespace kestrune {

// The in-flight record of one upload, shared by the tasks that send its chunks: each reads a
// copy and stores a whole new record under the lock, never holding it across other work.
template <class State>
class CurrentBox {
public:
    explicit CurrentBox(State state) : state_(std::move(state)) {}
    CurrentBox(const CurrentBox&) = delete;
    CurrentBox& operator=(const CurrentBox&) = delete;

    State get() const {
        std::lock_guard lock(mutex_);
        return state_;
    }
    void set(State state) {
        std::lock_guard lock(mutex_);
        state_ = std::move(state);
    }
    // Replaces the record with update(copy of the current one) in one step, so two chunk tasks
    // cannot lose each other's change.
    template <class Update>
    State update(Update&& update) {
        std::lock_guard lock(mutex_);
        State next = update(State(state_));
        state_ = next;
        return next;
    }

private:
    mutable std::mutex mutex_;
    State state_;
};

}  // namespace kestrune
