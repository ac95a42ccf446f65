#include "photos/PhotoWheelZoom.hpp"

#include <algorithm>
#include <cmath>

namespace kestrune {

PhotoWheelZoom::PhotoWheelZoom(PhotoColumnZoom& zoom, DelayedStepScheduler& scheduler)
    : zoom_(zoom), scheduler_(scheduler) {}

void PhotoWheelZoom::turned(double notches, bool accepted) {
    if (!std::isfinite(notches) || notches == 0) return;
    if (!accepted) {
        // Selection mode or the viewer came up mid-spin: the gesture still ends, or taps would
        // stay ignored.
        if (scale_) end();
        return;
    }
    scale_ = std::clamp(scale_.value_or(1) * std::pow(notchFactor, notches), minScale, maxScale);
    zoom_.liveScaleChanged(*scale_);
    pause_ = scheduler_.schedule(pauseEnds, [this] { end(); });
}

void PhotoWheelZoom::end() {
    pause_.cancel();
    const double scale = scale_.value_or(1);
    scale_.reset();
    zoom_.gestureEnded(scale);
}

}  // namespace kestrune
