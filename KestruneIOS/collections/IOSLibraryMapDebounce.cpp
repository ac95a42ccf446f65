/*
 * Delays the settled callback by quietTime after a region change that calls for a load; changes
 * before the map is fitted are ignored.
 */
#include "collections/IOSLibraryMapDebounce.hpp"

#include "collections/IOSLibraryMapRegion.hpp"

namespace kestrune {

IOSLibraryMapDebounce::IOSLibraryMapDebounce(DelayedStepScheduler& steps, std::function<void()> settled)
    : steps_(steps), settled_(std::move(settled)) {}

void IOSLibraryMapDebounce::regionChanged(const MapRegion& before, const MapRegion& after) {
    if (!fitted_ || !IOSLibraryMapRegion::movesLoad(before, after)) return;
    pending_ = true;
    step_ = steps_.schedule(quietTime, [this] {
        // Cleared first, so the callback already sees nothing pending.
        pending_ = false;
        settled_();
    });
}

void IOSLibraryMapDebounce::cancel() {
    step_.cancel();
    pending_ = false;
}

}  // namespace kestrune
