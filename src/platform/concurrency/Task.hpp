#pragma once

#include "platform/concurrency/TaskContext.hpp"

#include <functional>
#include <future>
#include <memory>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <utility>

namespace kestrune {

// Work on its own thread with its own stop source.
// A child task (the constructor) inherits the creator's task-local values and is cancelled
// with it; a detached task inherits neither; an unlinked task inherits the task-local values
// but not the cancellation, for work that must run to its end once begun while still belonging
// to the caller's request scope. Destroying a Task cancels it and waits for it, so no task
// outlives what it borrowed.
template <class T>
class Task {
public:
    template <class F>
    explicit Task(F&& body) : Task(std::forward<F>(body), detail::currentTaskContext(), true) {}

    template <class F>
    static Task detached(F&& body) {
        return Task(std::forward<F>(body), nullptr, false);
    }

    template <class F>
    static Task unlinked(F&& body) {
        return Task(std::forward<F>(body), detail::currentTaskContext(), true, false);
    }

    Task(Task&&) noexcept = default;
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            shutDown();
            parentLink_ = std::move(other.parentLink_);
            source_ = std::move(other.source_);
            future_ = std::move(other.future_);
            thread_ = std::move(other.thread_);
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { shutDown(); }

    // Waits for the result; rethrows what the body threw (CancellationError included).
    T value() const { return future_.get(); }
    void wait() const { future_.wait(); }
    bool isDone() const { return future_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
    // The result, for a waiter that must not keep the task (and what it borrowed) alive.
    std::shared_future<T> future() const { return future_; }

    void cancel() { source_.request_stop(); }
    bool isCancelled() const { return source_.stop_requested(); }

private:
    using Link = std::stop_callback<std::function<void()>>;

    template <class F>
    Task(F&& body, std::shared_ptr<const TaskContext> parent, bool inherit, bool linkCancellation = true) {
        auto promise = std::make_shared<std::promise<T>>();
        future_ = promise->get_future().share();
        auto locals = inherit && parent ? parent->locals : decltype(TaskContext::locals){};
        thread_ = std::jthread([promise, locals = std::move(locals), body = std::forward<F>(body)](
                                   std::stop_token token) mutable {
            auto context = std::make_shared<TaskContext>();
            context->stopToken = std::move(token);
            context->locals = std::move(locals);
            TaskContextScope scope(std::move(context));
            try {
                if constexpr (std::is_void_v<T>) {
                    body();
                    promise->set_value();
                } else {
                    promise->set_value(body());
                }
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        });
        source_ = thread_.get_stop_source();
        if (inherit && linkCancellation && parent && parent->stopToken.stop_possible()) {
            parentLink_ = std::make_unique<Link>(parent->stopToken, [source = source_]() mutable {
                source.request_stop();
            });
        }
    }

    void shutDown() {
        parentLink_.reset();
        if (thread_.joinable()) {
            thread_.request_stop();
            thread_.join();
        }
    }

    std::unique_ptr<Link> parentLink_;
    std::stop_source source_{std::nostopstate};
    std::shared_future<T> future_;
    std::jthread thread_;
};

}  // namespace kestrune
