/*
 * Looks repeatedly for a target rect and ends in one of three actions: fly to it, fade or cancel.
 * start() makes the first attempt at once; an attempt asks the actions what is possible, lets
 * decide() choose, and then either schedules its successor or ends the search.
 */
#include "viewer/IOSImmersiveReturnTargetSearch.hpp"

namespace kestrune {

IOSImmersiveReturnTry IOSImmersiveReturnTargetSearch::decide(int attempt, bool anyFrameCanExist,
                                                             const std::optional<PhotoRect>& target) {
    if (!anyFrameCanExist) return IOSImmersiveReturnTry::fade;
    if (target) return IOSImmersiveReturnTry::fly;
    // Attempts count from 0: with tries at 3, attempts 0 and 1 retry and attempt 2 cancels.
    return attempt + 1 < tries ? IOSImmersiveReturnTry::retry : IOSImmersiveReturnTry::cancel;
}

IOSImmersiveReturnTargetSearch::IOSImmersiveReturnTargetSearch(DelayedStepScheduler& scheduler, Actions actions)
    : scheduler_(scheduler), actions_(std::move(actions)) {}

void IOSImmersiveReturnTargetSearch::start() {
    // Drops a pending attempt, so two chains of retries cannot run side by side.
    stop();
    searching_ = true;
    attempt(0);
}

void IOSImmersiveReturnTargetSearch::stop() {
    next_.cancel();
    searching_ = false;
}

void IOSImmersiveReturnTargetSearch::attempt(int number) {
    const bool framesPossible = actions_.anyFrameCanExist();
    const std::optional<PhotoRect> target = framesPossible ? actions_.resolveTarget() : std::nullopt;
    const IOSImmersiveReturnTry decision = decide(number, framesPossible, target);
    if (decision == IOSImmersiveReturnTry::retry) {
        // The next step is stored before requestTarget() runs, so a stop() called from within that
        // action still cancels it.
        next_ = scheduler_.schedule(retryDelay, [this, number] { attempt(number + 1); });
        actions_.requestTarget();
        return;
    }
    // The search is over before its last action runs, which may start another.
    searching_ = false;
    switch (decision) {
        case IOSImmersiveReturnTry::fly: actions_.fly(*target); break;
        case IOSImmersiveReturnTry::fade: actions_.fade(); break;
        case IOSImmersiveReturnTry::cancel:
            actions_.requestTarget();
            actions_.cancel();
            break;
        case IOSImmersiveReturnTry::retry: break;
    }
}

}  // namespace kestrune
