/*
 * Settles on the first usable rectangle it is offered and answers with that one from then on,
 * until frozenRect is changed from outside.
 */
#include "photos/PhotoReturnTarget.hpp"

#include <cmath>

namespace kestrune {

std::optional<PhotoRect> PhotoReturnTarget::resolve(const std::optional<PhotoRect>& candidate) {
    if (frozenRect) return frozenRect;
    if (!candidate) return std::nullopt;
    const PhotoRect& r = *candidate;
    const bool finite = std::isfinite(r.minX()) && std::isfinite(r.minY()) && std::isfinite(r.width) &&
                        std::isfinite(r.height);
    // A side of exactly one point is refused.
    if (!finite || !(r.width > 1) || !(r.height > 1)) return std::nullopt;
    frozenRect = r;
    return frozenRect;
}

}  // namespace kestrune
