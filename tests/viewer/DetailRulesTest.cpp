// Small rules of the viewer's details: the remote metadata identity and the context preview's box.
#include "viewer/LibraryContextPreviewSize.hpp"
#include "viewer/ZorvaneRemoteMetadataIdentity.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace kestrune {
namespace {

// The fields are joined by bars in a fixed order. A missing account leaves its field empty but
// keeps the bar, and an unset revision or size is written as 0.
TEST(RemoteMetadataIdentity, NamesAccountGenerationItemRevisionAndSize) {
    ZorvaneShareItem item;
    item.id = "a1";
    EXPECT_EQ(remoteMetadataIdentity(std::nullopt, 2, item), "|2|a1|0|0");
    item.previewRevision = 3;
    item.size = 1000;
    EXPECT_EQ(remoteMetadataIdentity(std::string("u7"), 2, item), "u7|2|a1|3|1000");
    // The largest generation must be printed as unsigned; through a signed number it would read
    // -1.
    EXPECT_EQ(remoteMetadataIdentity(std::string("u7"), std::numeric_limits<std::uint64_t>::max(), item),
              "u7|18446744073709551615|a1|3|1000");
}

TEST(ContextPreviewSize, TheLargestBoxOfThePicturesShapeWithinTheLimits) {
    struct Row {
        std::string name;
        std::optional<double> aspect;
        PhotoSize screen;
        PhotoSize box;
    };
    const PhotoSize phone{390, 844};
    const std::vector<Row> rows = {
        {"a wide preview touches the sides", 4, phone, {319.8, 79.95}},
        {"no preview yet: 4:3", std::nullopt, phone, {319.8, 239.85}},
        {"a tall picture touches top and bottom", 0.5, phone, {210, 420}},
        {"a panorama counts as 8", 20, phone, {319.8, 39.975}},
        {"a needle counts as 0.12", 0.05, phone, {50.4, 420}},
        {"no number counts as 8", std::nan(""), phone, {319.8, 39.975}},
        {"a desktop window: 340 by 420 at most", 1, {1600, 1000}, {340, 340}},
    };
    for (const auto& row : rows) {
        const PhotoSize box = contextPreviewSize(row.aspect, row.screen);
        EXPECT_NEAR(box.width, row.box.width, 1e-9) << row.name;
        EXPECT_NEAR(box.height, row.box.height, 1e-9) << row.name;
    }
}

}  // namespace
}  // namespace kestrune
