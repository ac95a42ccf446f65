#include "platform/concurrency/WorkerPool.hpp"

#include <algorithm>

namespace kestrune {

bool WorkerPool::Job::dropIfQueued() {
    int expected = queued;
    if (!state.compare_exchange_strong(expected, finished)) return false;
    drop();
    return true;
}

WorkerPool::WorkerPool(std::size_t threads) {
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
    shutDown();
}

void WorkerPool::shutDown() {
    std::deque<std::shared_ptr<Job>> dropped;
    {
        std::lock_guard lock(mutex_);
        if (stopped_ && threads_.empty()) return;
        stopped_ = true;
        dropped.swap(queue_);
        for (const auto& job : running_) job->source.request_stop();
    }
    wake_.notify_all();
    for (const auto& job : dropped) job->dropIfQueued();
    for (auto& thread : threads_) {
        if (thread.joinable()) thread.join();
    }
    threads_.clear();
}

std::size_t WorkerPool::pendingJobs() const {
    std::lock_guard lock(mutex_);
    return queue_.size() + running_.size();
}

void WorkerPool::enqueue(const std::shared_ptr<Job>& job, std::stop_token callerToken) {
    if (callerToken.stop_possible()) {
        // A cancelled caller stops a running job and frees a queued one at once, without waiting
        // for a thread to reach it. Made before the job is queued, so no worker sees it half set;
        // it holds the job weakly, since the job owns it.
        std::weak_ptr<Job> weak = job;
        job->callerLink = std::make_unique<std::stop_callback<std::function<void()>>>(
            std::move(callerToken), std::function<void()>([weak] {
                if (auto held = weak.lock()) {
                    held->source.request_stop();
                    held->dropIfQueued();
                }
            }));
    }
    bool accepted = false;
    {
        std::lock_guard lock(mutex_);
        accepted = !stopped_;
        // A job its caller dropped already is skipped by the worker that takes it.
        if (accepted) queue_.push_back(job);
    }
    if (!accepted) {
        job->dropIfQueued();
        return;
    }
    wake_.notify_one();
}

void WorkerPool::work() {
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopped_ || !queue_.empty(); });
            if (queue_.empty()) return;
            job = std::move(queue_.front());
            queue_.pop_front();
            int expected = Job::queued;
            if (!job->state.compare_exchange_strong(expected, Job::running)) continue;  // dropped meanwhile
            running_.push_back(job);
        }
        withStopToken(job->source.get_token(), [&] { job->run(); });
        {
            std::lock_guard lock(mutex_);
            std::erase(running_, job);
        }
        job->state = Job::finished;
        job->callerLink.reset();
        job->run = nullptr;
    }
}

}  // namespace kestrune
