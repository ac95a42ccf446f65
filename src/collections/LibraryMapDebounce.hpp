#pragma once

#include "collections/MapRegion.hpp"
#include "photos/DelayedStepScheduler.hpp"

#include <chrono>
#include <functional>

namespace kestrune {

// When the map asks for new clusters: once its first region is settled (restored or fitted), each
// move that changes the centre or the latitude span waits for the map to rest 0.35 s, and a burst
// of moves settles once. Main thread only.
class LibraryMapDebounce {
public:
    static constexpr std::chrono::milliseconds quietTime{350};

    // `settled` runs when the map came to rest after a move: it persists, then loads. The scheduler
    // must outlive the debounce.
    LibraryMapDebounce(DelayedStepScheduler& steps, std::function<void()> settled);

    // The first region is settled; moves count from now on, for the life of the screen.
    void setFitted() { fitted_ = true; }
    bool didFitInitial() const { return fitted_; }

    // The region moved from `before` to `after`: a move that counts replaces the pending step.
    void regionChanged(const MapRegion& before, const MapRegion& after);
    // The screen is left: the pending step never runs.
    void cancel();
    bool isPending() const { return pending_; }

private:
    DelayedStepScheduler& steps_;
    std::function<void()> settled_;
    DelayedStep step_;
    bool fitted_ = false;
    bool pending_ = false;
};

}  // namespace kestrune
