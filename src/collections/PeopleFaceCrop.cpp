/*
 * Computes a 3:4 pixel rectangle around a face given in fractions of the image. The height comes
 * from the face and the width from the height; both are then cut to the image, and the rectangle
 * is slid inside and rounded outward.
 */
#include "collections/PeopleFaceCrop.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrune {

std::optional<PeopleFaceCrop> PeopleFaceCrop::faceCrop(double W, double H, double x, double y, double width,
                                                            double height) {
    // A server's box of NaN or infinity would pass every comparison below the wrong way.
    for (double value : {W, H, x, y, width, height}) {
        if (!std::isfinite(value)) return std::nullopt;
    }
    if (!(W > 1 && H > 1)) return std::nullopt;
    const double fw = width * W;
    const double fh = height * H;
    if (!(fw >= 2 && fh >= 2)) return std::nullopt;
    const double fx = x * W;
    const double fy = y * H;

    // Tall enough for 2.55 face heights, wide enough for 1.7 face widths.
    double h = fh * 2.55;
    // A face of 100 × 60 gives a height of 153 and a width of 114.75, short of the 170 needed, so
    // the height becomes about 226.7.
    if (h * 0.75 < fw * 1.7) h = fw * 1.7 / 0.75;
    if (!(h < H)) h = H;
    double w = 0;
    if (W < h * 0.75) {
        w = W;
        h = W / 0.75;
    } else {
        w = h * 0.75;
    }

    double left = std::max(fx + 0.5 * fw - 0.5 * w, 0.0);
    left = std::min(left, std::max(W - w, 0.0));
    // The centre sits 0.8 down the face: a 100-pixel face in a height of 255 has 47.5 above and
    // 107.5 below, before any sliding.
    double top = std::max(fy + 0.8 * fh - 0.5 * h, 0.0);
    top = std::min(top, std::max(H - h, 0.0));

    const double x0 = std::floor(left);
    const double y0 = std::floor(top);
    const double x1 = std::ceil(left + w);
    const double y1 = std::ceil(top + h);
    constexpr double limit = std::numeric_limits<int>::max();
    // Tested before the casts, since converting a double beyond int's range is undefined.
    if (x1 > limit || y1 > limit) return std::nullopt;
    PeopleFaceCrop crop{int(x0), int(y0), int(x1 - x0), int(y1 - y0)};
    if (crop.width <= 0 || crop.height <= 0) return std::nullopt;
    return crop;
}

}  // namespace kestrune
