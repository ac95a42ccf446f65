/*
 * Keeps a picture's scale and offset through pinches, wheel steps and drags. A gesture's start is
 * recorded first, and each change is computed from that record and the gesture's total so far, not
 * from the previous change, so a began call must precede its changed calls. New offsets go through
 * one clamp that depends on the current scale and view size.
 */
#include "viewer/ImmersiveZoom.hpp"

#include <algorithm>
#include <cmath>

namespace kestrune {

PhotoPoint ImmersiveZoom::clampedZoomTranslation(PhotoPoint translation, double scale, PhotoSize view) {
    // Written as a negation so that a NaN scale also ends here with no offset.
    if (!(scale > 1)) return {};
    // At scale 3 a view 400 wide allows 400 * 2 * 0.5 = 400 points either way.
    const double lx = std::max(view.width * (scale - 1) * 0.5, 0.0);
    const double ly = std::max(view.height * (scale - 1) * 0.5, 0.0);
    // A coordinate that is not a number gives no offset rather than one that escapes the limits.
    const auto clamp = [](double value, double limit) { return std::isnan(value) ? 0 : std::clamp(value, -limit, limit); };
    return {clamp(translation.x, lx), clamp(translation.y, ly)};
}

void ImmersiveZoom::reset() { *this = ImmersiveZoom(); }

void ImmersiveZoom::pinchBegan(PhotoPoint anchorFromCenter) {
    pinchStartScale_ = scale_;
    pinchStartTranslation_ = translation_;
    pinchAnchorFromCenter_ = std::isfinite(anchorFromCenter.x) && std::isfinite(anchorFromCenter.y) ? anchorFromCenter
                                                                                                   : PhotoPoint{};
}

void ImmersiveZoom::pinchChanged(double factor, PhotoSize view) {
    if (!(factor > 0) || !std::isfinite(factor)) return;
    const double s = std::clamp(pinchStartScale_ * factor, minimumScale, maximumScale);
    scale_ = s;
    // Uses the clamped scale, so the picture stops moving once the limit is reached. Going from
    // scale 1 to 2 with the anchor at 100 and no offset, r is 2 and the new offset is -100, which
    // puts the anchored point back at 200 - 100 = 100.
    const double r = s / std::max(pinchStartScale_, 0.001);
    const PhotoPoint kept{pinchStartTranslation_.x * r + pinchAnchorFromCenter_.x * (1 - r),
                          pinchStartTranslation_.y * r + pinchAnchorFromCenter_.y * (1 - r)};
    translation_ = clampedZoomTranslation(kept, s, view);
}

bool ImmersiveZoom::pinchEnded(PhotoSize view) {
    if (scale_ <= snapBackScale) {
        reset();
        return true;
    }
    translation_ = clampedZoomTranslation(translation_, scale_, view);
    return false;
}

bool ImmersiveZoom::step(double factor, PhotoPoint anchorFromCenter, PhotoSize view) {
    pinchBegan(anchorFromCenter);
    pinchChanged(factor, view);
    return pinchEnded(view);
}

void ImmersiveZoom::panBegan() { panStartTranslation_ = translation_; }

void ImmersiveZoom::panChanged(PhotoPoint t, PhotoSize view) {
    translation_ = clampedZoomTranslation({panStartTranslation_.x + t.x, panStartTranslation_.y + t.y}, scale_, view);
}

void ImmersiveZoom::panEnded(PhotoSize view) { translation_ = clampedZoomTranslation(translation_, scale_, view); }

bool ImmersiveZoom::canPinch(bool openingCompleted, bool returning, bool stillOrArchive, bool pageHasPicture) {
    return openingCompleted && !returning && stillOrArchive && pageHasPicture;
}

}  // namespace kestrune
