#include "collections/PeopleFaceCrop.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kestrune;

namespace {

struct CropCase {
    const char* name;
    double imageWidth, imageHeight, x, y, width, height;
    std::optional<PeopleFaceCrop> expected;
};

TEST(PeopleFaceCropTest, CutsAThreeByFourPortraitInsideTheImage) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const CropCase cases[] = {
        // fw 200, fh 150: h 382.5 is too narrow for 1.7 face widths, so 453.33; width 340.
        {"the worked example", 1000, 1500, 0.4, 0.2, 0.2, 0.1, PeopleFaceCrop{330, 193, 340, 454}},
        // Centred on x = 950 the crop would leave the image: it stops at W − width.
        {"a face at the right edge", 1000, 1500, 0.9, 0.2, 0.1, 0.05, PeopleFaceCrop{830, 246, 170, 228}},
        // 2.55 face heights exceed the image: the height is the image's, the width 3/4 of it.
        {"a crop taller than the image", 1000, 400, 0.4, 0.2, 0.1, 0.5, PeopleFaceCrop{300, 0, 300, 400}},
        // 1.7 face widths exceed the image: full width, height W / 0.75, kept inside.
        {"a crop wider than the image", 300, 1000, 0.1, 0.4, 0.8, 0.1, PeopleFaceCrop{0, 280, 300, 400}},
        {"an image of 1 x 1", 1, 1, 0, 0, 1, 1, std::nullopt},
        {"a face under 2 px wide", 100, 100, 0.5, 0.5, 0.019, 0.5, std::nullopt},
        {"a face under 2 px high", 100, 100, 0.5, 0.5, 0.5, 0.019, std::nullopt},
        {"a face of exactly 2 px", 100, 100, 0.5, 0.5, 0.02, 0.02, PeopleFaceCrop{49, 49, 4, 6}},
        {"a box with a negative side", 100, 100, 0.5, 0.5, -0.2, 0.2, std::nullopt},
        {"a box that is not a number", 100, 100, nan, 0.5, 0.2, 0.2, std::nullopt},
        {"an infinite box", 100, 100, 0.5, 0.5, std::numeric_limits<double>::infinity(), 0.2, std::nullopt},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(PeopleFaceCrop::faceCrop(row.imageWidth, row.imageHeight, row.x, row.y, row.width, row.height),
                  row.expected)
            << row.name;
    }
}

}  // namespace
