#pragma once

#include "platform/concurrency/CancellationError.hpp"
#include "platform/concurrency/TaskContext.hpp"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace kestrune {

// A fixed number of threads that run jobs in arrival order, for work that callers start by the
// hundred and that must not take a thread each. A job runs under its own stop token, which its
// caller's token and the pool's shutdown both stop; a job stopped before it started is dropped
// (its result is CancellationError) and never runs.
class WorkerPool {
public:
    explicit WorkerPool(std::size_t threads);
    // Shuts down: drops the queued jobs, stops the running ones and waits for them.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // After this nothing more runs: queued jobs are dropped, running ones are asked to stop and
    // waited for, and later submissions end in CancellationError at once.
    void shutDown();

    // Queues `body`; the result is its value or what it threw. `callerToken` cancels the job.
    template <class T, class F>
    std::shared_future<T> submit(F&& body, std::stop_token callerToken = {}) {
        auto promise = std::make_shared<std::promise<T>>();
        std::shared_future<T> future = promise->get_future().share();
        auto job = std::make_shared<Job>();
        job->run = [promise, body = std::forward<F>(body)]() mutable {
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
        };
        job->drop = [promise] { promise->set_exception(std::make_exception_ptr(CancellationError())); };
        enqueue(job, std::move(callerToken));
        return future;
    }

    // Runs `body` on the pool and waits for it on the calling thread, which must not be one of
    // the pool's own; cancelled with the calling task.
    template <class T, class F>
    T run(F&& body) {
        return submit<T>(std::forward<F>(body), currentStopToken()).get();
    }

    std::size_t threadCount() const { return threads_.size(); }
    // Jobs queued or running now.
    std::size_t pendingJobs() const;

private:
    struct Job {
        enum State { queued, running, finished };
        std::atomic<int> state{queued};
        std::stop_source source;
        std::function<void()> run;
        std::function<void()> drop;
        std::unique_ptr<std::stop_callback<std::function<void()>>> callerLink;
        // Drops the job unless it has started; true when this call dropped it.
        bool dropIfQueued();
    };

    void enqueue(const std::shared_ptr<Job>& job, std::stop_token callerToken);
    void work();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Job>> queue_;
    std::vector<std::shared_ptr<Job>> running_;
    bool stopped_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace kestrune
