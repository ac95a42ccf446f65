#pragma once

#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

namespace kestrune {

// What a task carries implicitly: its stop token and its task-local values.
// A thread-local pointer names the current one; creating a child task copies it.
struct TaskContext {
    std::stop_token stopToken;
    std::map<const void*, std::shared_ptr<const void>> locals;
};

namespace detail {
std::shared_ptr<const TaskContext> currentTaskContext();
void setCurrentTaskContext(std::shared_ptr<const TaskContext> context);
}  // namespace detail

// Installs a context for the current thread and restores the previous one on exit.
class TaskContextScope {
public:
    explicit TaskContextScope(std::shared_ptr<const TaskContext> context)
        : previous_(detail::currentTaskContext()) {
        detail::setCurrentTaskContext(std::move(context));
    }
    ~TaskContextScope() { detail::setCurrentTaskContext(std::move(previous_)); }
    TaskContextScope(const TaskContextScope&) = delete;
    TaskContextScope& operator=(const TaskContextScope&) = delete;

private:
    std::shared_ptr<const TaskContext> previous_;
};

// The stop token of the task running on this thread (a token that never stops outside tasks).
std::stop_token currentStopToken();
bool isCurrentTaskCancelled();
// Throws CancellationError when the current task was asked to stop.
void checkCancellation();

// Runs `body` with its own stop token, keeping the current task-local values.
// Used where a caller needs to cancel a piece of work that runs on its own thread.
template <class F>
decltype(auto) withStopToken(std::stop_token token, F&& body) {
    auto context = std::make_shared<TaskContext>();
    if (auto current = detail::currentTaskContext()) {
        context->locals = current->locals;
    }
    context->stopToken = std::move(token);
    TaskContextScope scope(std::move(context));
    return std::forward<F>(body)();
}

// A value bound for the extent of a call and inherited by the tasks that call creates.
template <class T>
class TaskLocal {
public:
    std::optional<T> get() const {
        auto context = detail::currentTaskContext();
        if (!context) return std::nullopt;
        auto found = context->locals.find(this);
        if (found == context->locals.end()) return std::nullopt;
        return *static_cast<const T*>(found->second.get());
    }

    template <class F>
    decltype(auto) withValue(T value, F&& body) const {
        auto context = std::make_shared<TaskContext>();
        if (auto current = detail::currentTaskContext()) {
            *context = *current;
        }
        context->locals[this] = std::make_shared<const T>(std::move(value));
        TaskContextScope scope(std::move(context));
        return std::forward<F>(body)();
    }
};

}  // namespace kestrune
