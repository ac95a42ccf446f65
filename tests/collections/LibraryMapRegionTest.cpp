// The map screen's region rules: the stored record's check, the request's bounds and zoom, the
// first fit, the view's write-back, pan and zoom limits, the debounce and the guarded persistence.
#include "collections/LibraryMapDebounce.hpp"
#include "collections/LibraryMapRegion.hpp"
#include "restoration/SceneRestoration.hpp"
#include "support/ManualStepScheduler.hpp"
#include "support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kestrune;
using namespace kestrune::testing;
using namespace std::chrono_literals;

namespace {

using Region = LibraryMapRegion;
using Request = LibraryMapRegion::Request;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

ZorvaneLibraryMapCluster cluster(double latitude, double longitude) {
    ZorvaneLibraryMapCluster made;
    // The id is built from both coordinates, so clusters at different places in a row get
    // different ids.
    made.id = "c" + std::to_string(latitude) + "," + std::to_string(longitude);
    made.latitude = latitude;
    made.longitude = longitude;
    made.count = 1;
    return made;
}

// For results that went through arithmetic and may be off in the last digits. Where a value must
// be exactly a limit or must not change at all, the tests use EXPECT_EQ instead.
void expectNear(const MapRegion& actual, const MapRegion& expected, double tolerance = 1e-9) {
    EXPECT_NEAR(actual.latitude, expected.latitude, tolerance);
    EXPECT_NEAR(actual.longitude, expected.longitude, tolerance);
    EXPECT_NEAR(actual.latitudeSpan, expected.latitudeSpan, tolerance);
    EXPECT_NEAR(actual.longitudeSpan, expected.longitudeSpan, tolerance);
}

TEST(LibraryMapRegionTest, OnlyAStoredRecordOfFourNumbersInRangeIsARegion) {
    struct Row {
        const char* name;
        std::optional<std::vector<double>> record;
        bool valid;
    };
    // The four numbers are latitude, longitude, latitude span and longitude span, and the ends of
    // each range are allowed. A span of 0.0001 passes while 0.00005 does not.
    const std::vector<Row> rows = {
        {"absent", std::nullopt, false},
        {"three numbers", std::vector<double>{1, 2, 3}, false},
        {"five numbers", std::vector<double>{1, 2, 3, 4, 5}, false},
        {"not a number", std::vector<double>{nan, 2, 3, 4}, false},
        {"infinite span", std::vector<double>{1, 2, inf, 4}, false},
        {"latitude 91", std::vector<double>{91, 2, 3, 4}, false},
        {"longitude -181", std::vector<double>{1, -181, 3, 4}, false},
        {"latitude span 0.00005", std::vector<double>{1, 2, 0.00005, 4}, false},
        {"latitude span 181", std::vector<double>{1, 2, 181, 4}, false},
        {"longitude span 361", std::vector<double>{1, 2, 3, 361}, false},
        {"ends of every range", std::vector<double>{-90, 180, 0.0001, 360}, true},
        {"other ends", std::vector<double>{90, -180, 180, 0.0001}, true},
        {"a city", std::vector<double>{48.85, 2.35, 0.5, 0.8}, true},
    };
    for (const auto& row : rows) {
        const auto region = Region::stored(row.record);
        EXPECT_EQ(region.has_value(), row.valid) << row.name;
        if (region) {
            // An accepted record comes back number for number, so stored() neither clamps nor
            // rounds. A record out of range is refused as a whole, not repaired.
            EXPECT_EQ(Region::record(*region), *row.record) << row.name;
        }
    }
}

TEST(LibraryMapRegionTest, RequestsClampAtThePolesAndTheAntimeridianAndKeepTheZoomsFraction) {
    struct Row {
        const char* name;
        MapRegion region;
        Request request;
    };
    // Each bound is the centre plus or minus half the span, cut at the edge of the world. Around
    // longitude 170 with a span of 40, the east bound 190 becomes 180 and the west stays at 150.
    // The zoom is log2(360 / longitude span) and uses the uncut span: log2(360 / 40), not the 30
    // degrees that are left. It is kept between 1 and 21, so the world's log2(1) = 0 becomes 1.
    const std::vector<Row> rows = {
        {"the world", Region::world, {90, -90, 180, -180, 1}},
        {"across the antimeridian, east", {0, 170, 10, 40}, {5, -5, 180, 150, std::log2(9.0)}},
        {"across the antimeridian, west", {0, -170, 10, 40}, {5, -5, -150, -180, std::log2(9.0)}},
        {"near the north pole", {80, 0, 30, 40}, {90, 65, 20, -20, std::log2(9.0)}},
        {"half a degree: full fraction", {0, 0, 0.5, 0.5}, {0.25, -0.25, 0.25, -0.25, std::log2(720.0)}},
        {"below the smallest span: capped at 21", {0, 0, 0.0001, 0.00005}, {0.00005, -0.00005, 0.000025, -0.000025, 21}},
    };
    for (const auto& row : rows) {
        const Request request = Region::request(row.region);
        EXPECT_DOUBLE_EQ(request.north, row.request.north) << row.name;
        EXPECT_DOUBLE_EQ(request.south, row.request.south) << row.name;
        EXPECT_DOUBLE_EQ(request.east, row.request.east) << row.name;
        EXPECT_DOUBLE_EQ(request.west, row.request.west) << row.name;
        EXPECT_DOUBLE_EQ(request.zoom, row.request.zoom) << row.name;
    }
    // A written number beside the formula: log2(720) is about 9.49, and a zoom rounded to a whole
    // level would fail here.
    EXPECT_NEAR(Region::request({0, 0, 0.5, 0.5}).zoom, 9.49, 0.01);
}

TEST(LibraryMapRegionTest, TheFirstFitFramesTheClustersUnlessTheySpanMostOfTheWorld) {
    struct Row {
        const char* name;
        std::vector<ZorvaneLibraryMapCluster> clusters;
        std::optional<MapRegion> region;
    };
    // The centre is the middle of the extremes, and the spans agree with 1.35 times the extent
    // plus 0.02: latitudes 10 to 20 give 13.52, longitudes 30 to 50 give 27.02. A single cluster
    // has no extent and gets 0.04. Clusters 299 degrees apart would need more than 360, so the
    // span is capped, while at 340 degrees there is no fit at all.
    const std::vector<Row> rows = {
        {"none", {}, std::nullopt},
        {"two", {cluster(10, 30), cluster(20, 50)}, MapRegion{15, 40, 13.52, 27.02}},
        {"one: the smallest spans", {cluster(-33.9, 151.2)}, MapRegion{-33.9, 151.2, 0.04, 0.04}},
        {"340 degrees apart", {cluster(0, -170), cluster(0, 170)}, std::nullopt},
        {"pole to pole: the latitude span capped", {cluster(-90, 0), cluster(90, 10)}, MapRegion{0, 5, 180, 13.52}},
        {"299 degrees: still fitted, the longitude span capped", {cluster(0, -150), cluster(0, 149)},
         MapRegion{0, -0.5, 0.04, 360}},
    };
    for (const auto& row : rows) {
        const auto region = Region::fit(row.clusters);
        // An assertion that ends the test, because the expected region is dereferenced below and
        // must exist whenever the actual one does.
        ASSERT_EQ(region.has_value(), row.region.has_value()) << row.name;
        if (region) {
            expectNear(*region, *row.region);
            // A fitted region may later be persisted, so it has to pass the check on stored
            // records, capped spans included.
            EXPECT_TRUE(Region::stored(Region::record(*region))) << row.name;
        }
    }
}

TEST(LibraryMapRegionTest, TheViewWritesBackWhatItShowsAndAWrittenBackRegionStaysAsItIs) {
    struct Row {
        const char* name;
        MapRegion asked;
        double width;
        double height;
        MapRegion shown;
    };
    // The region only grows until its shape matches the view. In 800 by 400, 10 degrees over 400
    // points is 0.025 a point, so 800 points show 20 degrees of longitude. At the pole the cosine
    // would be zero, yet the longitudes only double there as they do at 60°, so the shortening is
    // bounded.
    const std::vector<Row> rows = {
        {"a square region in a wide view grows east and west", {0, 0, 10, 10}, 800, 400, {0, 0, 10, 20}},
        {"a wide region in a tall view grows north and south", {0, 0, 10, 40}, 400, 800, {0, 0, 80, 40}},
        // At 60° a degree of longitude is half as wide, so twice as many fit.
        {"longitudes shortened away from the equator", {60, 10, 10, 10}, 400, 400, {60, 10, 10, 20}},
        {"the world in a wide view: the spans stay at their limits", Region::world, 1200, 300, Region::world},
        {"the world in a tall view", Region::world, 300, 1200, Region::world},
        {"a centre beyond the pole is brought back", {95, 200, 10, 10}, 400, 400, {90, 180, 10, 20}},
        {"an odd size", {12.345678, -98.7654321, 0.0123, 0.0456}, 517, 333, {}},
    };
    for (const auto& row : rows) {
        const MapRegion shown = Region::shown(row.asked, row.width, row.height);
        // An all-default region in a row means that no numbers are expected. The odd size is there
        // for the checks below, which hold for each row.
        if (row.shown != MapRegion{}) expectNear(shown, row.shown);
        // The fixed point, to the last bit: the binding comes to rest.
        EXPECT_EQ(Region::shown(shown, row.width, row.height), shown) << row.name;
        EXPECT_TRUE(Region::stored(Region::record(shown))) << row.name;
    }
}

TEST(LibraryMapRegionTest, PanAndZoomStayOnTheGlobeAndStopZoomingInAtAThousandthOfADegree) {
    // Over 400 points this region shows 0.025 degrees a point. The first drag, 40 right and 80 up,
    // therefore moves the centre by -1 in longitude and -2 in latitude and leaves the spans alone.
    const MapRegion start{0, 0, 10, 10};
    // Dragging the content right and up shows what lies west and south.
    expectNear(Region::panned(start, 400, 400, 40, -80), {-2, -1, 10, 10});
    // The centre stops at the edges of the world.
    const MapRegion far = Region::panned({85, 175, 10, 10}, 400, 400, -400, 400);
    // The drag would carry the centre 10 degrees past 85 and 175. Exact equality holds because the
    // centre is set to the limit itself.
    EXPECT_EQ(far.latitude, 90);
    EXPECT_EQ(far.longitude, 180);

    // Zooming in about a point keeps that point under the pointer.
    const MapRegion closer = Region::zoomed(start, 400, 400, 0.5, 300, 100);
    // The pointer is 100 points right of and above the centre, at 2.5, 2.5 degrees. At half the
    // span those 100 points are only 1.25 degrees, so the centre has to move to 1.25, 1.25 for the
    // point to stay where it is.
    expectNear(closer, {1.25, 1.25, 5, 5});
    // Zooming out about the centre past the world's size stops at its spans.
    expectNear(Region::zoomed(Region::world, 400, 400, 4, 200, 200), Region::world);

    // A thousandth of a degree is as close as it goes, however hard the wheel turns.
    const MapRegion closest = Region::zoomed({0, 0, 0.002, 0.002}, 400, 400, 0.01, 200, 200);
    EXPECT_DOUBLE_EQ(closest.latitudeSpan, Region::closestLatitudeSpan);
    // At the limit a further zoom in returns the same region to the last bit. A tiny drift here
    // would make the map creep while the wheel keeps turning.
    EXPECT_EQ(Region::zoomed(closest, 400, 400, 0.5, 200, 200), closest);
    // Back out from there works.
    EXPECT_DOUBLE_EQ(Region::zoomed(closest, 400, 400, 2, 200, 200).latitudeSpan, 0.002);
}

TEST(LibraryMapDebounceTest, ABurstOfMovesSettlesOnceAfterTheQuietTimeAndOnlyAfterTheFirstFit) {
    // Time passes only through advance(), so the waits below are exact and the test does not
    // sleep.
    ManualStepScheduler steps;
    int settled = 0;
    LibraryMapDebounce debounce(steps, [&] { ++settled; });
    MapRegion region = Region::world;
    // The debounce compares the region before a move with the one after it, so `region` may be
    // updated only after the call.
    const auto move = [&](MapRegion next) {
        debounce.regionChanged(region, next);
        region = next;
    };

    // Before the first region is settled, moves neither load nor persist.
    move({10, 10, 90, 180});
    steps.advance(1s);
    EXPECT_EQ(settled, 0);

    debounce.setFitted();
    // The latitude changes from the second pass on, at 100, 200, 300 and 400 ms, and the loop ends
    // at 500. That is 400 ms after the first change, longer than the quiet time, so the zero below
    // shows that each move starts the wait anew.
    for (int i = 0; i < 5; ++i) {
        move({10.0 + i, 10, 90, 180});
        steps.advance(100ms);
    }
    EXPECT_EQ(settled, 0);
    steps.advance(249ms);
    EXPECT_EQ(settled, 0);
    // 100 ms from the loop, 249 and this one make 350 ms since the last move, which is the quiet
    // time. One millisecond earlier nothing had settled.
    steps.advance(1ms);
    EXPECT_EQ(settled, 1);
    steps.advance(1s);
    EXPECT_EQ(settled, 1);

    // The longitude span alone is the view's shape, not a move.
    move({region.latitude, region.longitude, region.latitudeSpan, 120});
    EXPECT_FALSE(debounce.isPending());

    // Leaving the screen drops the pending step.
    move({0, 0, 45, 120});
    EXPECT_TRUE(debounce.isPending());
    debounce.cancel();
    steps.advance(1s);
    EXPECT_EQ(settled, 1);
}

TEST(LibraryMapRegionTest, TheRegionIsPersistedOnlyForTheActiveAccountAndOnlyWhenItChanged) {
    TemporaryDirectory folder;
    SceneRestoration restoration(folder.path());
    restoration.bind("scene-1");
    restoration.activate("acct-1");
    int published = 0;
    // Set after bind and activate, so the counter holds only what the calls to persist bring
    // about.
    restoration.setChangeCallback([&](SceneRestoration::Change) { ++published; });
    const MapRegion region{48.85, 2.35, 0.5, 0.8};

    // A region that belongs to another account, or to none, must not end up in the active
    // account's record. It is dropped without a notice.
    Region::persist(restoration, "acct-2", region);
    Region::persist(restoration, std::nullopt, region);
    EXPECT_FALSE(restoration.snapshot().mapRegion);
    EXPECT_EQ(published, 0);

    Region::persist(restoration, "acct-1", region);
    EXPECT_EQ(restoration.snapshot().mapRegion, Region::record(region));
    EXPECT_EQ(published, 1);
    // The same region again publishes and saves nothing.
    Region::persist(restoration, "acct-1", region);
    EXPECT_EQ(published, 1);
    // It is on disk for the next launch.
    SceneRestoration relaunched(folder.path());
    // The first restoration is still alive at this point, so what the second one reads was written
    // by then and not left for a destructor.
    relaunched.bind("scene-1");
    relaunched.activate("acct-1");
    EXPECT_EQ(relaunched.snapshot().mapRegion, Region::record(region));
}

}  // namespace
