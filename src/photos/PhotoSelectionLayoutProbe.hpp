#pragma once

#include "photos/PhotoPoint.hpp"

namespace kestrune {

// The invisible item a grid lays over exactly its content (origin at the top-left corner of the
// first row, leading empty cells included): drag-to-select maps window points to items through it.
class PhotoSelectionLayoutProbe {
public:
    virtual ~PhotoSelectionLayoutProbe() = default;

    // False while the probe is not shown in a window; then no point maps to an item.
    virtual bool hasWindow() const = 0;
    // `windowPoint` in the probe's own coordinates.
    virtual PhotoPoint fromWindow(PhotoPoint windowPoint) const = 0;
    // The grid's width, the width the hit test divides into columns.
    virtual double width() const = 0;
};

}  // namespace kestrune
