#pragma once

namespace kestrune {

// An axis-aligned rectangle in points: origin at the top leading corner, y growing downwards.
struct PhotoRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }

    bool operator==(const PhotoRect&) const = default;
};

}  // namespace kestrune
