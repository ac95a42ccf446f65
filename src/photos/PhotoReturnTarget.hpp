#pragma once

#include "photos/PhotoRect.hpp"

#include <optional>

namespace kestrune {

// The rectangle the viewer animates back to. The first usable candidate freezes, so a grid that
// moves during the return cannot pull the animation's end along; only its owner empties it.
struct PhotoReturnTarget {
    std::optional<PhotoRect> frozenRect;

    // The rectangle to animate to, or none while no usable one (finite, wider and taller than
    // one point) has been offered.
    std::optional<PhotoRect> resolve(const std::optional<PhotoRect>& candidate);

    bool operator==(const PhotoReturnTarget&) const = default;
};

}  // namespace kestrune
