#include "photos/PhotoSelectionAutoScrollSpeed.hpp"

#include <algorithm>
#include <cmath>

namespace kestrune {

double photoSelectionAutoScrollSpeed(double y, const PhotoRect& visibleRect) {
    const double height = visibleRect.height;
    if (!(height > 0) || !std::isfinite(y)) return 0;
    // The edge bands stay at most 72 points deep, so a tall grid keeps a large quiet middle.
    const double band = std::min(height / 3, 72.0);
    double t = 0;
    double sign = 0;
    if (y < visibleRect.minY() + band) {
        t = (visibleRect.minY() + band - y) / band;
        sign = -1;
    } else if (y > visibleRect.maxY() - band) {
        t = (y - (visibleRect.maxY() - band)) / band;
        sign = 1;
    } else {
        return 0;
    }
    t = std::clamp(t, 0.0, 1.0);
    return sign * 720 * t * t;
}

}  // namespace kestrune
