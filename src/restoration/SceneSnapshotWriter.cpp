#include "restoration/SceneSnapshotWriter.hpp"

#include <utility>

namespace kestrune {

SceneSnapshotWriter& SceneSnapshotWriter::shared() {
    static SceneSnapshotWriter writer;
    return writer;
}

SceneSnapshotWriter::SceneSnapshotWriter()
    : thread_([this](const std::stop_token& stop) { run(stop); }) {}

SceneSnapshotWriter::~SceneSnapshotWriter() {
    thread_.request_stop();
    thread_.join();
}

void SceneSnapshotWriter::enqueue(const std::filesystem::path& file, std::function<void()> write) {
    {
        std::lock_guard lock(mutex_);
        auto [entry, inserted] = pending_.try_emplace(file);
        Pending& pending = entry->second;
        pending.write = std::move(write);
        pending.generation = ++nextGeneration_;
        // A file whose write is running goes back in line when that write ends.
        if (inserted) waiting_.push_back(file);
    }
    changed_.notify_all();
}

void SceneSnapshotWriter::finish(const std::filesystem::path& file) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !pending_.contains(file); });
}

void SceneSnapshotWriter::finishAll() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return pending_.empty(); });
}

void SceneSnapshotWriter::run(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    for (;;) {
        // A stop still lets the queue drain: the last changes of a closing window must land.
        changed_.wait(lock, stop, [&] { return !waiting_.empty(); });
        if (waiting_.empty()) return;
        const std::filesystem::path file = std::move(waiting_.front());
        waiting_.pop_front();
        Pending& pending = pending_.at(file);
        const std::uint64_t generation = pending.generation;
        // Taken, not copied: it holds the whole text. A newer write queued meanwhile brings its own.
        const std::function<void()> write = std::move(pending.write);
        lock.unlock();
        try {
            write();
        } catch (...) {
            // The file keeps its previous content; the window keeps the change in memory.
        }
        lock.lock();
        if (pending_.at(file).generation == generation) {
            pending_.erase(file);
        } else {
            waiting_.push_back(file);
        }
        changed_.notify_all();
    }
}

}  // namespace kestrune
