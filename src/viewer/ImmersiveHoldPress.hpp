#pragma once

#include "photos/DelayedStepScheduler.hpp"
#include "photos/PhotoPoint.hpp"

#include <chrono>
#include <functional>
#include <optional>

namespace kestrune {

// Holding the mouse button (or Space) on an archive plays its motion while held: the hold begins
// once the press has lasted 0.2 s without moving more than 24 points, and ends at the release.
// A press released or moved away sooner is no hold; a drag that takes over cancels it.
class ImmersiveHoldPress {
public:
    static constexpr std::chrono::milliseconds minimumDuration{200};
    static constexpr double allowableMovement = 24;

    ImmersiveHoldPress(DelayedStepScheduler& scheduler, std::function<void()> began, std::function<void()> ended);
    ImmersiveHoldPress(const ImmersiveHoldPress&) = delete;
    ImmersiveHoldPress& operator=(const ImmersiveHoldPress&) = delete;

    // A press at `at` (for Space, wherever the pointer is). A press while one is down, such as a
    // key's repeat, changes nothing.
    void press(PhotoPoint at);
    void moved(PhotoPoint to);
    void released();
    // Another gesture took over: a hold under way ends as at a release.
    void cancel() { released(); }

    bool pressed() const { return start_.has_value(); }
    bool holding() const { return holding_; }

private:
    DelayedStepScheduler& scheduler_;
    std::function<void()> began_;
    std::function<void()> ended_;
    std::optional<PhotoPoint> start_;
    bool holding_ = false;
    // Last: its step calls back into this object.
    DelayedStep wait_;
};

}  // namespace kestrune
