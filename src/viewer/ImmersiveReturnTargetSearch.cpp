/*
 * Finds the cell a closing viewer flies into by trying at once and then again after each delay.
 * Every attempt asks the actions for the current state and lets decide choose; a retry schedules
 * the next attempt, and any other choice ends the search.
 */
#include "viewer/ImmersiveReturnTargetSearch.hpp"

namespace kestrune {

ImmersiveReturnTry ImmersiveReturnTargetSearch::decide(int attempt, bool anyFrameCanExist,
                                                             const std::optional<PhotoRect>& target) {
    if (!anyFrameCanExist) return ImmersiveReturnTry::fade;
    if (target) return ImmersiveReturnTry::fly;
    // Attempts count from 0: with 15 tries, attempt 13 still retries (14 < 15) and attempt 14
    // cancels.
    return attempt + 1 < tries ? ImmersiveReturnTry::retry : ImmersiveReturnTry::cancel;
}

ImmersiveReturnTargetSearch::ImmersiveReturnTargetSearch(DelayedStepScheduler& scheduler, Actions actions)
    : scheduler_(scheduler), actions_(std::move(actions)) {}

void ImmersiveReturnTargetSearch::start() {
    stop();
    searching_ = true;
    attempt(0);
}

void ImmersiveReturnTargetSearch::stop() {
    next_.cancel();
    searching_ = false;
}

void ImmersiveReturnTargetSearch::attempt(int number) {
    const bool framesPossible = actions_.anyFrameCanExist();
    const std::optional<PhotoRect> target = framesPossible ? actions_.resolveTarget() : std::nullopt;
    const ImmersiveReturnTry decision = decide(number, framesPossible, target);
    if (decision == ImmersiveReturnTry::retry) {
        // Scheduled before the request, so a stop or start made from within that action cancels
        // this step too.
        next_ = scheduler_.schedule(retryDelay, [this, number] { attempt(number + 1); });
        actions_.requestTarget();
        return;
    }
    // The search is over before its last action runs, which may start another.
    searching_ = false;
    switch (decision) {
        // The target is set here, as decide picks fly only with one.
        case ImmersiveReturnTry::fly: actions_.fly(*target); break;
        case ImmersiveReturnTry::fade: actions_.fade(); break;
        case ImmersiveReturnTry::cancel:
            actions_.requestTarget();
            actions_.cancel();
            break;
        case ImmersiveReturnTry::retry: break;
    }
}

}  // namespace kestrune
