#pragma once

#include "photos/DelayedStepScheduler.hpp"
#include "photos/PhotoColumnZoom.hpp"

#include <chrono>
#include <optional>

namespace kestrune {

// Ctrl+wheel as a pinch: each notch moves the live scale of the columns, and a pause in the
// notches ends the gesture as lifting the fingers does, with the same settle and tap suppression.
class PhotoWheelZoom {
public:
    // A notch away from the user zooms in (fewer, larger cells) by this factor.
    static constexpr double notchFactor = 1.12;
    static constexpr std::chrono::milliseconds pauseEnds{150};
    // The scale a run of notches can reach, so a long spin cannot leave the columns' range far behind.
    static constexpr double minScale = 0.2;
    static constexpr double maxScale = 5;

    PhotoWheelZoom(PhotoColumnZoom& zoom, DelayedStepScheduler& scheduler);
    PhotoWheelZoom(const PhotoWheelZoom&) = delete;
    PhotoWheelZoom& operator=(const PhotoWheelZoom&) = delete;

    // `notches` turned (120 eighths of a degree each; positive away from the user); `accepted`
    // tells whether zooming takes part now (outside selection mode, no viewer up).
    void turned(double notches, bool accepted);
    bool running() const { return scale_.has_value(); }

private:
    void end();

    PhotoColumnZoom& zoom_;
    DelayedStepScheduler& scheduler_;
    std::optional<double> scale_;
    // Last: its step calls back into this object.
    DelayedStep pause_;
};

}  // namespace kestrune
