#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace kestrune {

// The main actor: work for the user-interface thread. The application posts into Qt's
// event loop; tests use QueueMainExecutor and drain it themselves.
class MainExecutor {
public:
    virtual ~MainExecutor() = default;
    virtual void post(std::function<void()> work) = 0;
    virtual bool isMainThread() const = 0;
};

class QueueMainExecutor final : public MainExecutor {
public:
    // The creating thread is the main thread.
    QueueMainExecutor() : mainThread_(std::this_thread::get_id()) {}

    void post(std::function<void()> work) override;
    bool isMainThread() const override;

    // Runs queued work on the calling thread (which becomes the main thread) until the queue is empty.
    std::size_t drain();
    // Runs queued work as it arrives until `done` holds or `timeout` passes; returns `done()`.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    std::size_t pending() const;

private:
    bool runOne(std::unique_lock<std::mutex>& lock);

    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> queue_;
    std::thread::id mainThread_;
};

}  // namespace kestrune
