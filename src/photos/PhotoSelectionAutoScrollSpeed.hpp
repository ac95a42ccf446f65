#pragma once

#include "photos/PhotoRect.hpp"

namespace kestrune {

// How fast a selecting drag near the top or bottom edge scrolls the grid, in points per second
// of content offset (negative: towards the top). `y` and `visibleRect` are both in the scroll
// view's content coordinates, the visible rectangle being the content the viewport shows.
double photoSelectionAutoScrollSpeed(double y, const PhotoRect& visibleRect);

}  // namespace kestrune
