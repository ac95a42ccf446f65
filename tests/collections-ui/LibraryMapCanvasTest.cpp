// The offline map offscreen: a coastal place draws the outline, open sea the water and the grid
// alone, a map without its outline file still draws its grid, and a dragged map at rest draws what
// a map opened where the drag ended draws.
#include "support/ui/PointerGestures.hpp"
#include "support/ui/QmlTestHarness.hpp"

#include "collections/WorldOutlineStore.hpp"
#include "collections/ui/LibraryMapCanvas.hpp"

#include <QColor>
#include <QPointF>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>

using namespace kestrune;
using namespace kestrune::testing;

namespace {

// A view 0.32° square, in pure colours so that every pixel tells what drew it.
const QVariantMap canvasProperties = {{"latitudeSpan", 0.32},
                                      {"longitudeSpan", 0.32},
                                      {"waterColor", QColor("#0000ff")},
                                      {"graticuleColor", QColor("#00ff00")},
                                      {"outlineColor", QColor("#ff0000")}};
constexpr QSize mapSize(120, 120);

struct Census {
    int water = 0;
    int grid = 0;
    int outline = 0;
};

Census census(const QImage& image) {
    Census counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor color = image.pixelColor(x, y);
            if (color.red() > 120) ++counts.outline;
            else if (color.green() > 120) ++counts.grid;
            else if (color.blue() > 200) ++counts.water;
        }
    }
    return counts;
}

class LibraryMapCanvasTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The file the build wrote beside the program.
        const auto built = std::filesystem::path(KESTRUNE_EXECUTABLE).parent_path() / "world-outline.bin";
        ASSERT_TRUE(std::filesystem::exists(built)) << built;
        WorldOutlineStore::setShared(std::make_shared<WorldOutlineStore>(built));
    }
    void TearDown() override { WorldOutlineStore::setShared(nullptr); }

    Census show(QmlTestHarness& harness, double latitude, double longitude, const QString& shot) {
        QObject* map = harness.root();
        map->setProperty("latitude", latitude);
        map->setProperty("longitude", longitude);
        EXPECT_TRUE(harness.waitFor([&] { return map->property("ready").toBool(); }));
        return census(harness.screenshot(shot));
    }
};

TEST_F(LibraryMapCanvasTest, ACoastDrawsItsOutlineAndOpenSeaOnlyWaterAndGrid) {
    QmlTestHarness harness;
    QQuickItem* map = harness.loadView("LibraryMapCanvas", canvasProperties, mapSize);
    ASSERT_TRUE(map);
    // The Strait of Gibraltar: coast on both sides.
    const Census coast = show(harness, 36.0, -5.6, "map-canvas-gibraltar");
    EXPECT_GT(coast.outline, 100);
    EXPECT_GT(coast.water, 5000);

    // Asked for the coast and then, before it is painted, for (0, 0): only the last one shows.
    map->setProperty("latitude", 51.0);
    map->setProperty("longitude", 1.4);
    const Census sea = show(harness, 0, 0, "map-canvas-null-island");
    EXPECT_EQ(sea.outline, 0);
    // The equator and the prime meridian cross in the middle, on the half-degree grid.
    EXPECT_GT(sea.grid, 150);
    EXPECT_GT(sea.water, 10000);
    const QImage shot = harness.screenshot("map-canvas-null-island");
    EXPECT_GT(shot.pixelColor(60, 60).green(), 120);
}

TEST_F(LibraryMapCanvasTest, WithoutItsOutlineFileTheMapDrawsItsGridAlone) {
    WorldOutlineStore::setShared(std::make_shared<WorldOutlineStore>(std::filesystem::path()));
    QmlTestHarness harness;
    ASSERT_TRUE(harness.loadView("LibraryMapCanvas", canvasProperties, mapSize));
    const Census coast = show(harness, 36.0, -5.6, "map-canvas-without-outline");
    EXPECT_EQ(coast.outline, 0);
    EXPECT_GT(coast.grid, 100);
}

// An interactive map moves the picture it painted around its view while dragged and paints anew
// only near its edge or at another scale. At rest it draws what a map opened there draws: moved
// by whole pixels, or painted again where a drag north or south changed the scale of longitudes.
TEST_F(LibraryMapCanvasTest, ADraggedMapAtRestDrawsWhatAMapOpenedThereDraws) {
    using namespace std::chrono_literals;
    struct Row {
        const char* name;
        // The content dragged by this much.
        QPointF drag;
        const char* shot;
    };
    const Row rows[] = {
        {"left, within what was painted", {-100, 0}, "left"},
        {"down and right, across the scale of longitudes", {90, 70}, "down-right"},
        {"up and left, beyond what was painted", {-300, -200}, "far-up-left"},
    };
    constexpr QSize size(320, 240);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QVariantMap properties = canvasProperties;
        properties["interactive"] = true;
        properties["latitude"] = 36.0;
        properties["longitude"] = -5.6;
        properties["latitudeSpan"] = 2.0;
        properties["longitudeSpan"] = 2.0;
        QmlTestHarness dragged;
        auto* map = qobject_cast<LibraryMapCanvas*>(dragged.loadView("LibraryMapCanvas", properties, size));
        ASSERT_TRUE(map);
        const auto rested = [&] { return map->ready() && map->rastersInFlight() == 0; };
        ASSERT_TRUE(dragged.waitFor(rested));
        const MapRegion start = map->region();
        const QPointF from(size.width() / 2.0, size.height() / 2.0);
        drag(dragged.window(), from, from + row.drag, 10, 16ms);
        ASSERT_TRUE(dragged.waitFor(rested));
        ASSERT_NE(map->region(), start);
        const QImage moved = dragged.screenshot(QStringLiteral("map-canvas-dragged-") + row.shot);

        QmlTestHarness opened;
        QVariantMap there = canvasProperties;
        there["latitude"] = map->latitude();
        there["longitude"] = map->longitude();
        there["latitudeSpan"] = map->latitudeSpan();
        there["longitudeSpan"] = map->longitudeSpan();
        auto* fresh = qobject_cast<LibraryMapCanvas*>(opened.loadView("LibraryMapCanvas", there, size));
        ASSERT_TRUE(fresh);
        ASSERT_TRUE(opened.waitFor([&] { return fresh->ready(); }));
        const QImage painted = opened.screenshot(QStringLiteral("map-canvas-opened-there-") + row.shot);

        ASSERT_EQ(moved.size(), painted.size());
        EXPECT_GT(census(painted).outline, 100);
        int differing = 0;
        for (int y = 0; y < painted.height(); ++y) {
            for (int x = 0; x < painted.width(); ++x) {
                const QColor a = moved.pixelColor(x, y);
                const QColor b = painted.pixelColor(x, y);
                const int apart = std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                            std::abs(a.blue() - b.blue())});
                if (apart > 48) ++differing;
            }
        }
        // Antialiased edges may round another way; a misplaced or blurred picture differs along
        // every line.
        EXPECT_LT(differing, painted.width() * painted.height() / 500);
    }
}

TEST(LibraryMapCanvasPaintTest, NothingIsDrawnBeyondTheWorldsEdges) {
    WorldOutlineLevel none;
    LibraryMapCanvas::Colors colors{QColor("#0000ff"), QColor("#00ff00"), QColor("#ff0000")};
    // Centred on the date line: the east half of the view lies beyond 180°.
    const QImage image = LibraryMapCanvas::paint({0, 180, 20, 20}, QSize(200, 200), 1, &none, colors);
    int gridEast = 0;
    int gridWest = 0;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 200; ++x) {
            if (image.pixelColor(x, y).green() <= 120) continue;
            (x > 101 ? gridEast : gridWest)++;
        }
    }
    EXPECT_GT(gridWest, 200);
    EXPECT_EQ(gridEast, 0);
}

}  // namespace
