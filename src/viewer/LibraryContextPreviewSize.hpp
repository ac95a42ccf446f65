#pragma once

#include "viewer/PhotoSize.hpp"

#include <optional>

namespace kestrune {

// The context preview's box: the largest rectangle of the picture's aspect (width ÷ height; 4:3
// while none is known, clamped to 0.12…8, a NaN counting as 8) inside 82 % of the screen's width
// (at most 340 points) and 52 % of its height (at most 420).
PhotoSize contextPreviewSize(std::optional<double> aspectRatio, PhotoSize screen);

}  // namespace kestrune
