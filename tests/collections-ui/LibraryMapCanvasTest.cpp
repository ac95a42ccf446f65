// The offline map offscreen: a coastal place draws the outline, open sea the water and the grid
// alone, and a map without its outline file still draws its grid.
#include "support/ui/QmlTestHarness.hpp"

#include "collections/WorldOutlineStore.hpp"
#include "collections/ui/LibraryMapCanvas.hpp"

#include <QColor>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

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
