/*
 * Fits a picture's shape into a box limited by the screen and by fixed maximums.
 */
#include "viewer/LibraryContextPreviewSize.hpp"

#include <algorithm>
#include <cmath>

namespace kestrune {

PhotoSize contextPreviewSize(std::optional<double> aspectRatio, PhotoSize screen) {
    double aspect = aspectRatio.value_or(4.0 / 3.0);
    if (std::isnan(aspect) || aspect >= 8) aspect = 8;
    if (aspect < 0.12) aspect = 0.12;
    const double width = std::min(0.82 * screen.width, 340.0);
    const double height = std::min(0.52 * screen.height, 420.0);
    // On a 1000 by 1000 screen the box is 340 by 420, so 4:3 fills the width and gives 340 by 255.
    if (width / height > aspect) return {height * aspect, height};
    return {width, width / aspect};
}

}  // namespace kestrune
