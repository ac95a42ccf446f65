#include "workspace/ui/ProbeFileQueue.hpp"

namespace kestrune {

ProbeFileQueue::ProbeFileQueue() : worker_([this] { run(); }) {}

ProbeFileQueue::~ProbeFileQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // The worker runs what is queued, then ends; it is joined as it goes, first of the members.
    wake_.notify_one();
}

void ProbeFileQueue::enqueue(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void ProbeFileQueue::run() {
    while (true) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

}  // namespace kestrune
