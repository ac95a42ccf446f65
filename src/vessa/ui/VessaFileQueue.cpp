#include "vessa/ui/VessaFileQueue.hpp"

namespace kestrune {

VessaFileQueue::VessaFileQueue() : worker_([this] { run(); }) {}

VessaFileQueue::~VessaFileQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // The worker runs what is queued, then ends; it is joined as it goes, first of the members.
    wake_.notify_one();
}

void VessaFileQueue::enqueue(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void VessaFileQueue::run() {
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
