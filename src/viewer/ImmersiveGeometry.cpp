/*
 * Works out where a picture lies when it covers or fits a rectangle, and where a page's scale and
 * move then put it. Sizes that cannot be divided by are turned away before the arithmetic.
 */
#include "viewer/ImmersiveGeometry.hpp"

#include <algorithm>
#include <cmath>

namespace kestrune {

PhotoRect aspectFillRect(PhotoSize image, PhotoSize container) {
    // The test is negated as a whole so that a side that is not a number also ends here.
    if (!(image.width > 0 && image.height > 0 && container.width > 0 && container.height > 0)) {
        return {0, 0, container.width, container.height};
    }
    // The larger ratio covers both sides: 400 by 300 in 100 by 100 takes 1/3, giving about 133 by
    // 100 at x −16.7.
    const double s = std::max(container.width / image.width, container.height / image.height);
    const double w = image.width * s;
    const double h = image.height * s;
    return {(container.width - w) / 2, (container.height - h) / 2, w, h};
}

PhotoRect aspectFitRect(double aspectRatio, const PhotoRect& rect) {
    if (!(rect.width > 0 && rect.height > 0) || !(aspectRatio > 0) || !std::isfinite(aspectRatio)) return rect;
    // Ratio 2 in a 300 by 300 rectangle keeps width 300 and takes height 150, moved down by 75.
    const double width = aspectRatio > rect.width / rect.height ? rect.width : rect.height * aspectRatio;
    const double height = aspectRatio > rect.width / rect.height ? rect.width / aspectRatio : rect.height;
    return {rect.x + (rect.width - width) / 2, rect.y + (rect.height - height) / 2, width, height};
}

double aspectRatio(PhotoSize image) {
    return image.width > 0 && image.height > 0 ? image.width / image.height : 1;
}

PhotoRect ImmersivePageTransform::map(const PhotoRect& rect, PhotoSize pageSize) const {
    const double cx = pageSize.width / 2;
    const double cy = pageSize.height / 2;
    return {cx + (rect.x - cx) * scale + translation.x, cy + (rect.y - cy) * scale + translation.y,
            rect.width * scale, rect.height * scale};
}

}  // namespace kestrune
