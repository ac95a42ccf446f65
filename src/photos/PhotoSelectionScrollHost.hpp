#pragma once

#include "photos/PhotoRect.hpp"

namespace kestrune {

// The scrolling view around a grid, as drag-to-select reads and moves it. Offsets are the
// content's vertical offset in points; a larger offset shows items further down.
class PhotoSelectionScrollHost {
public:
    virtual ~PhotoSelectionScrollHost() = default;

    virtual double offset() const = 0;
    // Moves the content at once, without animation; it also stops any deceleration of the view's
    // own, so writing the present offset halts a fling.
    virtual void setOffset(double offset) = 0;
    // Space kept clear above and below the content (the view's top and bottom margins).
    virtual double topInset() const = 0;
    virtual double bottomInset() const = 0;
    virtual double contentHeight() const = 0;
    // The view's visible area in window coordinates; its height is the viewport height.
    virtual PhotoRect windowBounds() const = 0;
};

}  // namespace kestrune
