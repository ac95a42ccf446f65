#include "collections/LibraryMapRegion.hpp"
#include "collections/MapDrawingRules.hpp"
#include "collections/MapProjection.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace kestrune;

namespace {

TEST(MapProjectionTest, CentresTheRegionWithOneScaleShorteningLongitudes) {
    struct Row {
        const char* name;
        MapRegion region;
        double width, height;
        double latitude, longitude;
        MapProjection::Point expected;
    };
    const Row rows[] = {
        // At the equator k = 1 and the square view fits 20° both ways: 10 px per degree.
        {"the centre", {0, 0, 20, 20}, 200, 200, 0, 0, {100, 100}},
        {"north-east of the equator", {0, 0, 20, 20}, 200, 200, 5, 5, {150, 50}},
        // At 60° k = 0.5: 40° of longitude take as much room as 20° of latitude; s = 10.
        {"at 60 degrees", {60, 10, 20, 40}, 200, 200, 60, 20, {150, 100}},
        // Beyond 60° k stays 0.5.
        {"near the pole", {80, 0, 10, 10}, 100, 100, 80, 10, {100, 50}},
        // A wide view: the height limits the scale.
        {"a wide view", {0, 0, 10, 10}, 400, 100, 0, 10, {300, 50}},
    };
    for (const auto& row : rows) {
        const auto projection = MapProjection::make(row.region, row.width, row.height);
        ASSERT_TRUE(projection) << row.name;
        const auto point = projection->project(row.latitude, row.longitude);
        EXPECT_NEAR(point.x, row.expected.x, 1e-9) << row.name;
        EXPECT_NEAR(point.y, row.expected.y, 1e-9) << row.name;
        EXPECT_NEAR(projection->latitudeAt(point.y), row.latitude, 1e-9) << row.name;
        EXPECT_NEAR(projection->longitudeAt(point.x), row.longitude, 1e-9) << row.name;
    }
}

TEST(MapProjectionTest, RefusesViewsAndRegionsWithoutArea) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(MapProjection::make({0, 0, 0, 1}, 100, 100));
    EXPECT_FALSE(MapProjection::make({0, 0, 1, -1}, 100, 100));
    EXPECT_FALSE(MapProjection::make({0, 0, 1, 1}, 0, 100));
    EXPECT_FALSE(MapProjection::make({nan, 0, 1, 1}, 100, 100));
    EXPECT_FALSE(MapProjection::make({0, std::numeric_limits<double>::infinity(), 1, 1}, 100, 100));
}

TEST(MapDrawingRulesTest, PicksTheOutlineLevelByTheLatitudeSpan) {
    const std::pair<double, std::size_t> rows[] = {{180, 0}, {60, 0}, {59.9, 1}, {8, 1}, {7.99, 2}, {0.32, 2}};
    for (const auto& [span, level] : rows) EXPECT_EQ(MapDrawingRules::outlineLevel(span), level) << span;
}

TEST(MapDrawingRulesTest, TheGridIsTheDensestWhoseLinesStay48PixelsApart) {
    // Pixels per degree → step.
    const std::pair<double, double> rows[] = {
        {1, 30},      // 30° is 30 px: closer than 48, but nothing coarser exists
        {1.6, 30},    // 10° would be 16 px
        {4.8, 10},    // exactly 48 px apart
        {10, 5},      // the whole world in a 3600 px view
        {48, 1},
        {343.75, 0.5},  // the map tile: 110 px for 0.32°
        {480, 0.1},
        {5000, 0.01},
    };
    for (const auto& [pixelsPerDegree, step] : rows) {
        EXPECT_DOUBLE_EQ(MapDrawingRules::graticuleStep(pixelsPerDegree), step) << pixelsPerDegree;
    }
}

// A 400 × 300 view with a picture painted 100 px beyond it on every side: moves within half that
// keep it, further ones want a new one while it still covers, and moves past its edge, or to
// another scale, leave it. A drag may stretch it a little; at rest only the exact scale serves.
TEST(MapDrawingRulesTest, APaintedPictureServesAMovedViewUntilItsEdgeOrItsScaleChanges) {
    using Fit = MapDrawingRules::Fit;
    constexpr double width = 400;
    constexpr double height = 300;
    const MapRegion view = LibraryMapRegion::shown({47, 5, 4, 8}, width, height);
    const auto picture = MapDrawingRules::around(view, width, height, 600, 500);
    const auto dragged = [&](double dx, double dy) {
        return LibraryMapRegion::shown(LibraryMapRegion::panned(view, width, height, dx, dy), width, height);
    };
    struct Row {
        const char* name;
        MapRegion region;
        double stretch;
        Fit expected;
    };
    const Row rows[] = {
        {"the view it was painted for", view, 0, Fit::Covers},
        {"dragged 40 px left", dragged(-40, 0), 0, Fit::Covers},
        {"dragged 60 px right", dragged(60, 0), 0, Fit::NearItsEdge},
        {"dragged 100 px left, to its edge", dragged(-100, 0), 0, Fit::NearItsEdge},
        {"dragged 101 px left", dragged(-101, 0), 0, Fit::Leaves},
        {"dragged 20 px down, at rest", dragged(0, 20), 0, Fit::Leaves},
        {"dragged 20 px down, while dragged", dragged(0, 20), 0.03, Fit::Covers},
        {"dragged 60 px up, while dragged", dragged(0, -60), 0.03, Fit::NearItsEdge},
        {"twice as close", LibraryMapRegion::zoomed(view, width, height, 0.5, 200, 150), 0.03, Fit::Leaves},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(MapDrawingRules::fit(picture, row.region, width, height, 100, row.stretch), row.expected) << row.name;
    }
    // The picture is the view's middle: the same centre, the same scale.
    EXPECT_EQ(picture.region.latitude, view.latitude);
    EXPECT_EQ(picture.region.longitude, view.longitude);
    const auto painted = MapProjection::make(picture.region, picture.width, picture.height);
    const auto shown = MapProjection::make(view, width, height);
    EXPECT_NEAR(painted->project(48, 6).x - 100, shown->project(48, 6).x, 1e-9);
    EXPECT_NEAR(painted->project(48, 6).y - 100, shown->project(48, 6).y, 1e-9);

    // Painted at the view's size with no margin (a map that does not move): any move leaves it.
    const auto exact = MapDrawingRules::around(view, width, height, width, height);
    EXPECT_EQ(MapDrawingRules::fit(exact, view, width, height, 0, 0), Fit::Covers);
    EXPECT_EQ(MapDrawingRules::fit(exact, dragged(1, 0), width, height, 0, 0), Fit::Leaves);
}

}  // namespace
