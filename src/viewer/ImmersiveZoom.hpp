#pragma once

#include "photos/PhotoPoint.hpp"
#include "viewer/ImmersiveGeometry.hpp"
#include "viewer/PhotoSize.hpp"

namespace kestrune {

// The zoom of the current page: a scale of 1 to 8 about the page's centre and an offset that never
// uncovers the view's edges. Pinches, Ctrl+wheel notches and Ctrl+=/− zoom about the pointer; a
// drag moves a zoomed picture. Offsets are in points of the view; anchors are relative to its centre.
class ImmersiveZoom {
public:
    static constexpr double minimumScale = 1;
    static constexpr double maximumScale = 8;
    // A zoom that ends at or below this goes back to the whole picture.
    static constexpr double snapBackScale = 1.01;
    // One Ctrl+wheel notch (or Ctrl+=) zooms in by this factor; the other way zooms out by it.
    static constexpr double stepFactor = 1.25;

    // (0, 0) for a scale of 1 or less; otherwise each component limited to half of what the scale
    // adds to the view's size, so the scaled page still covers the view.
    static PhotoPoint clampedZoomTranslation(PhotoPoint translation, double scale, PhotoSize view);

    double scale() const { return scale_; }
    PhotoPoint translation() const { return translation_; }
    ImmersivePageTransform transform() const { return {scale_, translation_}; }
    bool isZoomed() const { return scale_ > snapBackScale; }

    // The whole picture again: a page change, a dismissal, a pinch released near 1.
    void reset();

    // A pinch at `anchorFromCenter`; `factor` is the pinch's scale since it began. The point of the
    // picture under the anchor stays under it, as far as the edges allow. A factor that is not a
    // positive number leaves the zoom as it is.
    void pinchBegan(PhotoPoint anchorFromCenter);
    void pinchChanged(double factor, PhotoSize view);
    // Returns true when the zoom went back to the whole picture.
    bool pinchEnded(PhotoSize view);

    // One wheel notch or key press: a whole pinch of `factor` at the anchor.
    bool step(double factor, PhotoPoint anchorFromCenter, PhotoSize view);

    // A drag on a zoomed page moves the picture by the drag's translation `t`.
    void panBegan();
    void panChanged(PhotoPoint t, PhotoSize view);
    void panEnded(PhotoSize view);

    // Whether a pinch applies: the opening is over, no return has begun, the item is a still or an
    // archive, and the page shows a picture.
    static bool canPinch(bool openingCompleted, bool returning, bool stillOrArchive, bool pageHasPicture);

private:
    double scale_ = 1;
    PhotoPoint translation_;
    PhotoPoint panStartTranslation_;
    double pinchStartScale_ = 1;
    PhotoPoint pinchStartTranslation_;
    PhotoPoint pinchAnchorFromCenter_;
};

}  // namespace kestrune
