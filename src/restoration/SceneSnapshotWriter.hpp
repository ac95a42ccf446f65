#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace kestrune {

// Writes the windows' snapshot files on one thread of its own, so that a save's two fsyncs never
// hold up the user-interface thread while it scrolls or pans. Writes to one file coalesce: a write
// queued while an older one waits replaces it. Anything else done with a file (reading it, saving
// it at once, removing it) first waits for the file's queued write, so no reader sees an older
// text and no late write brings back a removed file.
class SceneSnapshotWriter {
public:
    // The process's one writer; it writes what is still queued when the process ends.
    static SceneSnapshotWriter& shared();

    SceneSnapshotWriter();
    ~SceneSnapshotWriter();
    SceneSnapshotWriter(const SceneSnapshotWriter&) = delete;
    SceneSnapshotWriter& operator=(const SceneSnapshotWriter&) = delete;

    // Queues `write` for `file`, replacing a queued write of the same file that has not started.
    // Whatever `write` throws is dropped: the file then keeps its previous content.
    void enqueue(const std::filesystem::path& file, std::function<void()> write);
    // Returns once nothing is queued or running for `file`.
    void finish(const std::filesystem::path& file);
    // Returns once nothing is queued or running at all.
    void finishAll();

private:
    struct Pending {
        std::function<void()> write;
        std::uint64_t generation = 0;
    };

    void run(const std::stop_token& stop);

    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::map<std::filesystem::path, Pending> pending_;
    // Files with a write waiting to start, oldest first.
    std::deque<std::filesystem::path> waiting_;
    std::uint64_t nextGeneration_ = 0;
    // Last, so that it is stopped and joined before the queue goes.
    std::jthread thread_;
};

}  // namespace kestrune
