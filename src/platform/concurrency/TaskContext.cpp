/*
 * Keeps the current task's context in a thread-local pointer and answers cancellation questions
 * from it. A thread without a context counts as never cancelled, so code calling these checks also
 * works outside tasks.
 */
#include "platform/concurrency/TaskContext.hpp"

#include "platform/concurrency/CancellationError.hpp"

namespace kestrune {

namespace {
thread_local std::shared_ptr<const TaskContext> tlsContext;
}

namespace detail {
std::shared_ptr<const TaskContext> currentTaskContext() { return tlsContext; }
void setCurrentTaskContext(std::shared_ptr<const TaskContext> context) { tlsContext = std::move(context); }
}  // namespace detail

std::stop_token currentStopToken() {
    // The default token has no stop source, so waiting on it never ends through a stop.
    return tlsContext ? tlsContext->stopToken : std::stop_token{};
}

bool isCurrentTaskCancelled() { return tlsContext && tlsContext->stopToken.stop_requested(); }

void checkCancellation() {
    if (isCurrentTaskCancelled()) {
        throw CancellationError();
    }
}

}  // namespace kestrune
