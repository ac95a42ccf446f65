#include "photos/PhotoSelectionMotion.hpp"

#include <algorithm>
#include <cmath>

namespace kestrune {

double PhotoSelectionMotion::advanceInertia(double elapsedSeconds, double decelerationRate) {
    const double rate = decelerationRate;
    if (!(rate > 0 && rate < 1) || !std::isfinite(inertiaVelocity) || !std::isfinite(elapsedSeconds)) {
        inertiaVelocity = 0;
        return 0;
    }
    // A long frame (a stall) advances at most 50 ms, so the grid never jumps.
    const double milliseconds = elapsedSeconds >= 0 ? std::min(elapsedSeconds, 0.05) * 1000 : 0;
    const double factor = std::pow(rate, milliseconds);
    const double distance = inertiaVelocity * (factor - 1) / (std::log(rate) * 1000);
    inertiaVelocity *= factor;
    return distance;
}

}  // namespace kestrune
