#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrune {

// One level of detail of the world's coastline outline: the world cut into square bins, each bin
// holding polylines. Coordinates are in hundredths of a degree; longitudes lie in −180…180.
struct WorldOutlineLevel {
    struct Point {
        std::int32_t longitude = 0;
        std::int32_t latitude = 0;
        bool operator==(const Point&) const = default;
    };

    std::uint32_t binMinutes = 0;
    std::uint32_t columns = 0;
    std::uint32_t rows = 0;
    // Bin b holds lines binLineStart[b] up to binLineStart[b + 1]; line l holds points
    // lineStart[l] up to lineStart[l + 1]. Both end with the total.
    std::vector<std::uint32_t> binLineStart{0};
    std::vector<std::uint32_t> lineStart{0};
    std::vector<Point> points;

    std::size_t binCount() const { return binLineStart.size() - 1; }
    std::size_t lineCount() const { return lineStart.size() - 1; }
    // The bin's side in hundredths of a degree.
    std::int32_t binSide() const { return std::int32_t(binMinutes * 100 / 60); }
    // The south-west corner of bin b: rows counted from the north, columns eastward from 0°.
    Point binCorner(std::size_t bin) const;

    bool operator==(const WorldOutlineLevel&) const = default;
};

}  // namespace kestrune
