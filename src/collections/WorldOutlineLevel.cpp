/*
 * Finds a bin's corner, wrapping longitudes at 180°: with 72 columns of side 500, bin 36 starts at
 * −18000, 8500.
 */
#include "collections/WorldOutlineLevel.hpp"

namespace kestrune {

WorldOutlineLevel::Point WorldOutlineLevel::binCorner(std::size_t bin) const {
    const auto row = std::int32_t(bin / columns);
    const auto column = std::int32_t(bin % columns);
    std::int32_t longitude = column * binSide();
    if (longitude >= 18000) longitude -= 36000;
    return {longitude, 9000 - (row + 1) * binSide()};
}

}  // namespace kestrune
