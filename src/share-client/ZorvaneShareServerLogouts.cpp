#include "share-client/ZorvaneShareServerLogouts.hpp"

#include <algorithm>
#include <utility>

namespace kestrune {

ZorvaneShareServerLogouts& ZorvaneShareServerLogouts::shared() {
    // Made at the first sign-out, after the network library was set up, so it is finished
    // before that library's own clean-up at exit.
    static ZorvaneShareServerLogouts logouts;
    return logouts;
}

ZorvaneShareServerLogouts::ZorvaneShareServerLogouts(std::chrono::milliseconds exitWait) : exitWait_(exitWait) {}

ZorvaneShareServerLogouts::~ZorvaneShareServerLogouts() {
    std::chrono::milliseconds limit;
    {
        std::lock_guard lock(mutex_);
        limit = exitWait_;
    }
    finish(limit);
}

std::shared_ptr<Task<void>> ZorvaneShareServerLogouts::start(std::function<void()> logout) {
    std::lock_guard lock(mutex_);
    // Ended tasks are joined here, outside of any wait: their threads have finished.
    std::erase_if(tasks_, [](const std::shared_ptr<Task<void>>& task) { return task->isDone(); });
    ++running_;
    auto task = std::make_shared<Task<void>>(Task<void>::detached([this, logout = std::move(logout)] {
        struct Ended {
            ZorvaneShareServerLogouts& registry;
            ~Ended() {
                std::lock_guard lock(registry.mutex_);
                --registry.running_;
                registry.ended_.notify_all();
            }
        } ended{*this};
        logout();
    }));
    tasks_.push_back(task);
    return task;
}

void ZorvaneShareServerLogouts::finish(std::chrono::milliseconds limit) {
    std::vector<std::shared_ptr<Task<void>>> tasks;
    {
        std::unique_lock lock(mutex_);
        ended_.wait_for(lock, limit, [&] { return running_ == 0; });
        tasks = std::move(tasks_);
        tasks_.clear();
    }
    for (const auto& task : tasks) task->cancel();
    // Joined outside the lock: an ending task takes it to count itself out.
    for (const auto& task : tasks) task->wait();
}

void ZorvaneShareServerLogouts::setExitWait(std::chrono::milliseconds exitWait) {
    std::lock_guard lock(mutex_);
    exitWait_ = exitWait;
}

std::size_t ZorvaneShareServerLogouts::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

}  // namespace kestrune
