/*
 * Turns press, movement and release into one began and one ended call, with a scheduled step
 * deciding when a press becomes a hold.
 */
#include "viewer/ImmersiveHoldPress.hpp"

#include <cmath>

namespace kestrune {

ImmersiveHoldPress::ImmersiveHoldPress(DelayedStepScheduler& scheduler, std::function<void()> began,
                                             std::function<void()> ended)
    : scheduler_(scheduler), began_(std::move(began)), ended_(std::move(ended)) {}

void ImmersiveHoldPress::press(PhotoPoint at) {
    if (start_) return;
    start_ = at;
    wait_ = scheduler_.schedule(minimumDuration, [this] {
        holding_ = true;
        began_();
    });
}

void ImmersiveHoldPress::moved(PhotoPoint to) {
    // Once the hold has begun, movement no longer ends it.
    if (!start_ || holding_) return;
    // A distance that is not a number is no reason to give up the press.
    if (std::hypot(to.x - start_->x, to.y - start_->y) > allowableMovement) {
        wait_.cancel();
        start_.reset();
    }
}

void ImmersiveHoldPress::released() {
    wait_.cancel();
    start_.reset();
    if (!holding_) return;
    // Cleared before the call, so an ended callback that cancels again finds no hold to end twice.
    holding_ = false;
    ended_();
}

}  // namespace kestrune
