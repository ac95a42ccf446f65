#pragma once

#include "photos/PhotoPoint.hpp"
#include "photos/PhotoRect.hpp"
#include "viewer/PhotoSize.hpp"

namespace kestrune {

// How the viewer places pictures: filling a cell, fitting the window, and the transform a page
// carries while it is zoomed or pulled down.

// A picture of `image` scaled to cover `container` and centred on it; it may reach past the
// container, which crops it. The whole container when either size is not positive.
PhotoRect aspectFillRect(PhotoSize image, PhotoSize container);

// The largest rectangle of `aspectRatio` (width over height) centred in `rect`; `rect` itself when
// the ratio is not a positive finite number or `rect` has no area.
PhotoRect aspectFitRect(double aspectRatio, const PhotoRect& rect);

// Width over height, or 1 when either side is not positive, so a picture of no size still flies.
double aspectRatio(PhotoSize image);

// A uniform scale about the page's centre, then a move: the zoom of a page and the shrink of a
// pull-down are both of this form.
struct ImmersivePageTransform {
    double scale = 1;
    PhotoPoint translation;

    // Where `rect`, in the coordinates of a page of `pageSize` whose origin is the view's, shows.
    PhotoRect map(const PhotoRect& rect, PhotoSize pageSize) const;

    bool operator==(const ImmersivePageTransform&) const = default;
};

}  // namespace kestrune
