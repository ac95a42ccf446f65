/*
 * Passes progress of a staged operation to the view model, with at most one report per stage
 * waiting and the newest replacing it. Entering another stage voids the earlier one's reports,
 * both on arrival and when already posted.
 */
#include "share-model/ui/ShareStageProgress.hpp"

namespace kestrune {

ShareStageProgress::ShareStageProgress(const ShareOperationContext& context)
    : state_(std::make_shared<State>(context)) {}

void ShareStageProgress::enter(std::uint64_t stage) { state_->stage = stage; }

void ShareStageProgress::report(std::uint64_t stage, Apply apply) const {
    if (stage != state_->stage) return;
    std::shared_ptr<Slot> slot;
    {
        std::lock_guard lock(state_->mutex);
        // A fresh slot per stage keeps a post still waiting for the old stage from holding back
        // the new stage's first report.
        if (!state_->slot || state_->slot->stage != stage) state_->slot = std::make_shared<Slot>(stage);
        slot = state_->slot;
        slot->newest = std::move(apply);
        if (slot->queued) return;
        slot->queued = true;
    }
    state_->context.post([state = state_, slot](IOSShareViewModel& model) {
        Apply apply;
        {
            std::lock_guard lock(state->mutex);
            apply = std::move(slot->newest);
            slot->newest = nullptr;
            slot->queued = false;
        }
        if (!apply || slot->stage != state->stage) return;
        ++state->applied;
        apply(model);
    });
}

}  // namespace kestrune
