#pragma once

#include "platform/concurrency/CancellationError.hpp"
#include "platform/concurrency/TaskContext.hpp"

#include <condition_variable>
#include <mutex>
#include <optional>

namespace kestrune {

// A value the main thread hands to a worker that waits for it; the worker gives up (with
// CancellationError) when its task is cancelled first.
template <class T>
class MainHandoff {
public:
    void set(T value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
        changed_.notify_all();
    }
    T wait() {
        std::unique_lock lock(mutex_);
        if (!changed_.wait(lock, currentStopToken(), [&] { return value_.has_value(); })) throw CancellationError();
        return *value_;
    }

private:
    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::optional<T> value_;
};

}  // namespace kestrune
