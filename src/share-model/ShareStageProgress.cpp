#include "share-model/ShareStageProgress.hpp"

namespace kestrune {

ShareStageProgress::ShareStageProgress(MainExecutor& main) : state_(std::make_shared<State>(main)) {}

void ShareStageProgress::enter(std::uint64_t stage) {
    // Under the lock: once a stage is entered, no report of an earlier one is still posting.
    std::lock_guard lock(state_->mutex);
    state_->stage = stage;
}

void ShareStageProgress::report(std::uint64_t stage, Apply apply) const {
    std::lock_guard lock(state_->mutex);
    if (stage != state_->stage) return;
    if (!state_->slot || state_->slot->stage != stage) state_->slot = std::make_shared<Slot>(stage);
    const std::shared_ptr<Slot> slot = state_->slot;
    slot->newest = std::move(apply);
    if (slot->queued) return;
    slot->queued = true;
    // Posted while the lock is held, so finish() cannot return while `main` is still in use.
    state_->main.post([state = state_, slot] {
        Apply apply;
        {
            std::lock_guard lock(state->mutex);
            apply = std::move(slot->newest);
            slot->newest = nullptr;
            slot->queued = false;
        }
        if (!apply || slot->stage != state->stage) return;
        ++state->applied;
        apply();
    });
}

}  // namespace kestrune
