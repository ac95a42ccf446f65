/*
 * Turns a burst of map moves into one delayed callback, ignoring moves until the first region is
 * settled.
 */
#include "collections/LibraryMapDebounce.hpp"

#include "collections/LibraryMapRegion.hpp"

namespace kestrune {

LibraryMapDebounce::LibraryMapDebounce(DelayedStepScheduler& steps, std::function<void()> settled)
    : steps_(steps), settled_(std::move(settled)) {}

void LibraryMapDebounce::regionChanged(const MapRegion& before, const MapRegion& after) {
    if (!fitted_ || !LibraryMapRegion::movesLoad(before, after)) return;
    pending_ = true;
    step_ = steps_.schedule(quietTime, [this] {
        // Cleared before the callback, so that isPending() is already false while it runs.
        pending_ = false;
        settled_();
    });
}

void LibraryMapDebounce::cancel() {
    step_.cancel();
    pending_ = false;
}

}  // namespace kestrune
