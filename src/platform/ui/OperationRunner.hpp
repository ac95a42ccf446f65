#pragma once

#include "platform/ui/QtMainExecutor.hpp"
#include "platform/concurrency/CancellationError.hpp"
#include "platform/concurrency/Task.hpp"
#include "platform/concurrency/TaskContext.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

class QObject;

namespace kestrune {

namespace detail {

// Shared by the runner and every post its workers make, so a post never needs the runner itself
// to tell whether it is still wanted.
struct OperationRunnerState {
    // The generation of operations started beside the current one: no start makes them stale.
    static constexpr std::uint64_t kBeside = ~std::uint64_t(0);

    explicit OperationRunnerState(QObject& viewModel) : executor(viewModel) {}
    bool isCurrent(std::uint64_t generation) const {
        return !closed && (generation == kBeside || this->generation == generation);
    }
    void post(std::function<void()> work) {
        ++posts;
        executor.post(std::move(work));
    }

    QtMainExecutor executor;
    std::atomic<std::uint64_t> generation{0};
    std::atomic<bool> closed{false};
    std::atomic<std::uint64_t> posts{0};
};

// Delivers posts of one operation while it is the runner's newest.
class TaggedExecutor final : public MainExecutor {
public:
    TaggedExecutor(std::shared_ptr<OperationRunnerState> state, std::uint64_t generation)
        : state_(std::move(state)), generation_(generation) {}
    void post(std::function<void()> work) override;
    bool isMainThread() const override { return state_->executor.isMainThread(); }

private:
    std::shared_ptr<OperationRunnerState> state_;
    std::uint64_t generation_;
};

// Like TaggedExecutor, but at most one post waits in the event loop; a newer one replaces the
// waiting one. Only for reports where the newest says everything (progress). Copies share the
// waiting post.
class CoalescingExecutor final : public MainExecutor {
public:
    CoalescingExecutor(std::shared_ptr<OperationRunnerState> state, std::uint64_t generation)
        : state_(std::move(state)), generation_(generation), slot_(std::make_shared<Slot>()) {}
    void post(std::function<void()> work) override;
    bool isMainThread() const override { return state_->executor.isMainThread(); }

private:
    struct Slot {
        std::mutex mutex;
        std::function<void()> newest;
        bool queued = false;
    };
    std::shared_ptr<OperationRunnerState> state_;
    std::uint64_t generation_;
    std::shared_ptr<Slot> slot_;
};

template <class T>
struct SuccessHandler {
    using type = std::function<void(T)>;
};
template <>
struct SuccessHandler<void> {
    using type = std::function<void()>;
};

}  // namespace detail

// What an operation's body gets on its worker thread. Copies belong to the same operation.
class OperationScope {
public:
    OperationScope(std::shared_ptr<detail::OperationRunnerState> state, std::uint64_t generation)
        : state_(state), generation_(generation), main_(state, generation), progress_(state, generation) {}

    std::uint64_t generation() const { return generation_; }
    // True once a newer operation started, the runner dropped this one or the view model is
    // going; posts are dropped then. An operation started beside goes stale only with the model.
    bool isStale() const { return !state_->isCurrent(generation_); }
    // Every post arrives, in order, unless the operation went stale first.
    MainExecutor& main() { return main_; }
    // The executor to hand core calls for their progress: tagged like main(), and coalesced.
    MainExecutor& progress() { return progress_; }

private:
    std::shared_ptr<detail::OperationRunnerState> state_;
    std::uint64_t generation_;
    detail::TaggedExecutor main_;
    detail::CoalescingExecutor progress_;
};

// Runs a view model's long work: the blocking core call goes to a Task, and its outcome comes back
// to the main thread through the view model's QtMainExecutor. Starting an operation supersedes the
// previous one (cancelled; its posts are dropped). A cancelled operation ends as stopped, never as
// failed. Declare the runner as the view model's LAST member: it is then destroyed first, and its
// destructor cancels and joins every worker before anything they touch goes away.
class OperationRunner {
public:
    template <class T>
    struct Handlers {
        typename detail::SuccessHandler<T>::type succeeded;
        std::function<void(std::exception_ptr)> failed;
        std::function<void()> stopped;
        // Runs once the body has returned or thrown, after the handler above, and also when the
        // operation was superseded or dropped meanwhile: for what an operation holds beyond its
        // generation (a keep-alive, a caller waiting for an answer). Gets what the body threw, as
        // thrown (null when it returned). Only a view model that goes drops it.
        std::function<void(std::exception_ptr)> ended;
    };

    explicit OperationRunner(QObject& viewModel);
    ~OperationRunner();
    OperationRunner(const OperationRunner&) = delete;
    OperationRunner& operator=(const OperationRunner&) = delete;

    // The view model's executor, for posts that belong to no operation.
    MainExecutor& executor() { return state_->executor; }

    // Main thread only. `body(OperationScope&)` runs on a worker and returns T; exactly one of the
    // handlers runs on the main thread afterwards, unless a newer operation started meanwhile.
    // Returns the operation's generation.
    template <class T, class Body>
    std::uint64_t start(Body body, Handlers<T> handlers);
    // Main thread only. An operation beside the current one, for work that must not supersede it
    // nor be superseded (a read a view waits on while a transfer runs): it is never stale while
    // the view model lives, so its handlers always run. Not counted by isRunning().
    template <class T, class Body>
    void startBeside(Body body, Handlers<T> handlers);

    // Asks the running operation to stop. It ends as stopped (or succeeded, when it had finished
    // its work before noticing); never as failed.
    void cancel();
    // Main thread only. Drops the running operation as a newer start would, without starting one:
    // it is asked to stop and nothing it posts arrives any more (but its `ended` handler).
    void abandon();
    bool isRunning() const { return running_; }
    std::uint64_t generation() const { return state_->generation; }
    // Whether `generation` is still the newest operation's, and the view model not going.
    bool isCurrent(std::uint64_t generation) const { return state_->isCurrent(generation); }
    // Main thread only. Workers that have not returned yet: the current one, superseded and
    // dropped ones still on their way out, and those started beside.
    std::size_t runningTaskCount() const;
    // Posts the workers made to the main thread, finishes included.
    std::uint64_t postCount() const { return state_->posts; }

private:
    template <class T, class Body>
    std::unique_ptr<Task<void>> launch(std::uint64_t generation, Body body, Handlers<T> handlers);
    void retireCurrent();
    void finished(std::uint64_t generation);

    std::shared_ptr<detail::OperationRunnerState> state_;
    bool running_ = false;
    // Superseded, dropped and beside workers, joined at the latest by the destructor.
    std::vector<std::unique_ptr<Task<void>>> retired_;
    std::unique_ptr<Task<void>> current_;
};

template <class T, class Body>
std::uint64_t OperationRunner::start(Body body, Handlers<T> handlers) {
    retireCurrent();
    const std::uint64_t generation = ++state_->generation;
    running_ = true;
    current_ = launch<T>(generation, std::move(body), std::move(handlers));
    return generation;
}

template <class T, class Body>
void OperationRunner::startBeside(Body body, Handlers<T> handlers) {
    std::erase_if(retired_, [](const auto& task) { return task->isDone(); });
    retired_.push_back(launch<T>(detail::OperationRunnerState::kBeside, std::move(body), std::move(handlers)));
}

template <class T, class Body>
std::unique_ptr<Task<void>> OperationRunner::launch(std::uint64_t generation, Body body, Handlers<T> handlers) {
    return std::make_unique<Task<void>>(
        [this, state = state_, generation, body = std::move(body), handlers = std::move(handlers)]() mutable {
            OperationScope scope(state, generation);
            std::function<void()> end;
            std::exception_ptr thrown;
            try {
                if constexpr (std::is_void_v<T>) {
                    body(scope);
                    end = std::move(handlers.succeeded);
                } else {
                    auto value = std::make_shared<T>(body(scope));
                    end = [succeeded = std::move(handlers.succeeded), value] {
                        if (succeeded) succeeded(std::move(*value));
                    };
                }
            } catch (const CancellationError&) {
                thrown = std::current_exception();
                end = std::move(handlers.stopped);
            } catch (...) {
                thrown = std::current_exception();
                // Whatever a stopped call throws on its way out (an aborted transfer, a closed
                // file) is part of the stop, not a failure of its own.
                if (isCurrentTaskCancelled()) {
                    end = std::move(handlers.stopped);
                } else {
                    end = [failed = std::move(handlers.failed), error = thrown] {
                        if (failed) failed(error);
                    };
                }
            }
            // Runs `ended` once, on the main thread: right after the handler when the operation
            // is still current, so that no one sees it ended while what it holds is still held;
            // else on its own post.
            auto ended = std::make_shared<std::function<void(std::exception_ptr)>>(std::move(handlers.ended));
            const bool hasEnded = static_cast<bool>(*ended);
            const auto runEnded = [ended, thrown] {
                if (!*ended) return;
                const auto once = std::move(*ended);
                *ended = nullptr;
                once(thrown);
            };
            // The runner outlives every post that passes the generation check: it is closed
            // before it is destroyed, on the main thread where this runs.
            scope.main().post([this, generation, end = std::move(end), runEnded] {
                finished(generation);
                if (end) end();
                runEnded();
            });
            if (hasEnded) {
                state->post([state, runEnded] {
                    if (!state->closed) runEnded();
                });
            }
        });
}

}  // namespace kestrune
