#pragma once

#include "platform/concurrency/Task.hpp"
#include "platform/concurrency/TaskContext.hpp"

#include <stop_token>
#include <type_traits>
#include <utility>

namespace kestrune {

// Runs byte work on a task detached from the caller (no task-local values are inherited),
// waits until it has really ended, and rethrows its error unchanged. Cancelling the caller
// cancels the step; the caller still waits for it to stop.
template <class F>
auto runBackgroundStep(F&& body) -> std::invoke_result_t<F> {
    using T = std::invoke_result_t<F>;
    auto task = Task<T>::detached(std::forward<F>(body));
    {
        std::stop_callback cancelWithCaller(currentStopToken(), [&task] { task.cancel(); });
        task.wait();
    }
    return task.value();
}

}  // namespace kestrune
