#pragma once

#include "platform/concurrency/MainExecutor.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace kestrune {

// Progress of a workflow that goes through numbered stages (an item's export, then its upload,
// then the next item's), handed to the main thread through `main`. A report names its stage; of
// the reports waiting for the main thread only the newest is applied, and a report whose stage has
// passed (or that comes after finish()) is dropped, so a late export fraction can never follow the
// upload's. Reports may come from any thread; copies share one state.
class ShareStageProgress {
public:
    using Apply = std::function<void()>;

    // `main` must queue its work (never run it inline) and outlive finish(): no report reaches it
    // afterwards.
    explicit ShareStageProgress(MainExecutor& main);

    // The workflow's thread: from now on only reports of `stage` are applied. Stages only grow.
    void enter(std::uint64_t stage);
    // After this, no report is posted or applied any more.
    void finish() { enter(kFinished); }
    void report(std::uint64_t stage, Apply apply) const;

    // Reports that reached the main thread and were applied.
    std::uint64_t appliedCount() const { return state_->applied; }

private:
    static constexpr std::uint64_t kFinished = ~std::uint64_t(0);
    // The reports of one stage waiting for the main thread. A new stage gets a slot of its own, so
    // its first report is queued behind everything the workflow posted before entering it.
    struct Slot {
        explicit Slot(std::uint64_t stage) : stage(stage) {}
        const std::uint64_t stage;
        Apply newest;
        bool queued = false;
    };
    struct State {
        explicit State(MainExecutor& main) : main(main) {}
        MainExecutor& main;
        std::atomic<std::uint64_t> stage{0};
        std::atomic<std::uint64_t> applied{0};
        std::mutex mutex;
        std::shared_ptr<Slot> slot;
    };
    std::shared_ptr<State> state_;
};

}  // namespace kestrune
