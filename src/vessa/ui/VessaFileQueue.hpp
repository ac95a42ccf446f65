#pragma once

#include "platform/concurrency/Task.hpp"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace kestrune {

// One worker task for the view model's small file jobs that must keep their order (saving
// the browsing snapshot, removing a dropped task's staging folder) but must not hold up the
// main thread. Jobs run one after the other in the order given; destruction runs what is
// queued, then joins, so a snapshot saved as the window closes is still written.
class VessaFileQueue {
public:
    VessaFileQueue();
    ~VessaFileQueue();
    VessaFileQueue(const VessaFileQueue&) = delete;
    VessaFileQueue& operator=(const VessaFileQueue&) = delete;

    // The job must not throw.
    void enqueue(std::function<void()> job);

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    // Last: it starts once the queue is set up and is joined before the queue goes.
    Task<void> worker_;
};

}  // namespace kestrune
