#pragma once

#include "photos/DelayedStepScheduler.hpp"
#include "photos/PhotoRect.hpp"

#include <chrono>
#include <functional>
#include <optional>

namespace kestrune {

// What one try of a return does.
enum class ImmersiveReturnTry {
    fly,     // a target is known: fly into it
    fade,    // no grid frame can ever come: fade the viewer out
    retry,   // ask the grid for the cell and try again shortly
    cancel,  // asked for long enough: ask once more, then stay open
};

// The return's search for the current item's cell. The grid is asked to bring the cell on screen,
// and its frame is looked for again every 12 ms, 15 tries in all (about 0.17 s), before the
// dismissal is given up and the viewer stays open.
class ImmersiveReturnTargetSearch {
public:
    static constexpr int tries = 15;
    static constexpr std::chrono::milliseconds retryDelay{12};

    // `attempt` counts from 0; `target` is the return target resolved for this try.
    static ImmersiveReturnTry decide(int attempt, bool anyFrameCanExist, const std::optional<PhotoRect>& target);

    struct Actions {
        // Whether a grid frame can still come (ImmersiveHeroGeometry::anyFrameCanExist), asked
        // on every try.
        std::function<bool()> anyFrameCanExist;
        // The return target now: the frozen one, else the candidate as PhotoReturnTarget resolves it.
        std::function<std::optional<PhotoRect>()> resolveTarget;
        std::function<void(const PhotoRect&)> fly;
        std::function<void()> fade;
        // Sent on every try that finds no target, the last one included.
        std::function<void()> requestTarget;
        std::function<void()> cancel;
    };

    ImmersiveReturnTargetSearch(DelayedStepScheduler& scheduler, Actions actions);
    ImmersiveReturnTargetSearch(const ImmersiveReturnTargetSearch&) = delete;
    ImmersiveReturnTargetSearch& operator=(const ImmersiveReturnTargetSearch&) = delete;

    // Makes the first try at once; a search under way starts over.
    void start();
    // No further try runs.
    void stop();
    bool searching() const { return searching_; }

private:
    void attempt(int number);

    DelayedStepScheduler& scheduler_;
    Actions actions_;
    bool searching_ = false;
    // Last: its step calls back into this object.
    DelayedStep next_;
};

}  // namespace kestrune
