#pragma once

#include <optional>

namespace kestrune {

// The scrolling a selection gesture drives beside the range: a second finger, then inertia.
// Velocities are in points per second in the content-offset direction.
struct PhotoSelectionMotion {
    bool secondaryActive = false;
    double inertiaVelocity = 0;
    std::optional<double> secondaryY;  // last vertical position of the second finger
    double timestamp = 0;              // seconds, time of the last second-finger sample
    double velocity = 0;               // smoothed second-finger velocity

    // One display frame of inertia: returns the distance to scroll for `elapsedSeconds` (at most
    // 50 ms of it) and slows the velocity by `decelerationRate` per millisecond. A rate outside
    // (0, 1) or a non-finite input stops the inertia.
    double advanceInertia(double elapsedSeconds, double decelerationRate);

    bool operator==(const PhotoSelectionMotion&) const = default;
};

}  // namespace kestrune
