// The flights between a cell and the page: covering and fitting pictures, where a return starts,
// which cell it flies to, and the search for that cell: 15 tries 12 ms apart, then the viewer stays
// open; a fade when no cell can ever be known.
#include "viewer/ImmersiveHeroGeometry.hpp"
#include "viewer/ImmersiveReturnTargetSearch.hpp"

#include "photos/PhotoReturnTarget.hpp"
#include "support/ManualStepScheduler.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace kestrune;
using namespace std::chrono_literals;
using kestrune::testing::ManualStepScheduler;

namespace {

// Geometry that is not finite must fall back to a plain rectangle, or count as no frame, instead
// of spreading into the flight.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Compares side by side with a small tolerance, as scaling leaves rounding errors. A failure is
// reported at these lines, so callers with rows set a trace to name the row.
void expectNear(const PhotoRect& actual, const PhotoRect& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-9);
    EXPECT_NEAR(actual.y, expected.y, 1e-9);
    EXPECT_NEAR(actual.width, expected.width, 1e-9);
    EXPECT_NEAR(actual.height, expected.height, 1e-9);
}

TEST(HeroRulesTest, PicturesCoverACellAndFitTheView) {
    struct FillRow {
        std::string name;
        PhotoSize image;
        PhotoSize container;
        PhotoRect fill;
    };
    // Filling takes the larger of the two scales and centres the result. 400 by 300 in a 90 square
    // scales by 90 / 300 = 0.3 to 120 by 90, which starts at (90 − 120) / 2 = −15. With a side of
    // zero there is no scale to take, and the container is returned as it is.
    const std::vector<FillRow> fills = {
        {"a landscape picture in a square cell is cropped at its sides", {400, 300}, {90, 90}, {-15, 0, 120, 90}},
        {"a portrait picture in a square cell at top and bottom", {200, 400}, {100, 100}, {0, -50, 100, 200}},
        {"same shape, same rectangle", {800, 600}, {400, 300}, {0, 0, 400, 300}},
        {"a picture of no size fills the container", {0, 600}, {80, 60}, {0, 0, 80, 60}},
        {"a container of no size stays so", {800, 600}, {0, 60}, {0, 0, 0, 60}},
    };
    for (const FillRow& row : fills) {
        SCOPED_TRACE(row.name);
        expectNear(aspectFillRect(row.image, row.container), row.fill);
    }

    struct FitRow {
        std::string name;
        double ratio;
        PhotoRect rect;
        PhotoRect fit;
    };
    // Fitting takes the largest rectangle of the ratio inside the given one, and keeps that one's
    // origin. Ratio 2 in 1000 by 800 is 500 high with 150 left above. Ratio 1 in the offset
    // rectangle is 200 wide and starts at 100 + (400 − 200) / 2 = 200. Unusable ratios return the
    // rectangle unchanged.
    const std::vector<FitRow> fits = {
        {"wider than the view: bands above and below", 2, {0, 0, 1000, 800}, {0, 150, 1000, 500}},
        {"taller than the view: bands at the sides", 0.5, {0, 0, 1000, 800}, {300, 0, 400, 800}},
        {"centred on an offset rectangle", 1, {100, 50, 400, 200}, {200, 50, 200, 200}},
        {"no ratio", 0, {0, 0, 1000, 800}, {0, 0, 1000, 800}},
        {"an endless ratio", inf, {0, 0, 1000, 800}, {0, 0, 1000, 800}},
        {"not a number", nan, {0, 0, 1000, 800}, {0, 0, 1000, 800}},
        {"a rectangle of no height", 2, {0, 0, 1000, 0}, {0, 0, 1000, 0}},
    };
    for (const FitRow& row : fits) {
        SCOPED_TRACE(row.name);
        expectNear(aspectFitRect(row.ratio, row.rect), row.fit);
    }
}

// The picture is 4:3, so it covers the 120 cell at 160 by 120 and fits the view at 1000 by 750.
TEST(HeroRulesTest, FlightsStartAndEndWhereThePictureIsSeen) {
    const PhotoSize picture{4032, 3024};
    const PhotoRect cell{30, 200, 120, 120};
    const PhotoRect view{0, 0, 1000, 800};
    // Frames within a cell are measured from the cell's own corner: x is −20, not 30 − 20. Opening
    // and return use the same crop, so the picture meets the cell without a jump.
    expectNear(ImmersiveHeroGeometry::openingImageFrame(picture, cell), {-20, 0, 160, 120});
    expectNear(ImmersiveHeroGeometry::openingTarget(picture, view), {0, 25, 1000, 750});
    SCOPED_TRACE("a picture of no size flies as a square");
    expectNear(ImmersiveHeroGeometry::openingTarget({0, 0}, view), {100, 0, 800, 800});
    expectNear(ImmersiveHeroGeometry::returnImageEndFrame(picture, cell), {-20, 0, 160, 120});

    const PhotoSize page{1000, 800};
    expectNear(ImmersiveHeroGeometry::returnStartFrame(picture, page), {0, 25, 1000, 750});
    // With no picture size, or one with a side of zero, the flight starts from the whole page.
    expectNear(ImmersiveHeroGeometry::returnStartFrame(std::nullopt, page), {0, 0, 1000, 800});
    expectNear(ImmersiveHeroGeometry::returnStartFrame(PhotoSize{0, 10}, page), {0, 0, 1000, 800});
    // Pulled down by 310 points and shrunk to 0.75 about the page's centre, 12 points to the right.
    expectNear(ImmersiveHeroGeometry::returnStartFrame(picture, page, {0.75, {12, 310}}), {137, 428.75, 750, 562.5});
}

// Restoring wins even over a usable cell and gives an empty rectangle. A cell is usable only when
// both sides are more than 1, a test that a side that is not a number fails too.
TEST(HeroRulesTest, AViewerOpensFromNowhereWhenRestoredElseFromAUsableCellElseFromTheFallback) {
    const PhotoRect cell{10, 20, 97, 97};
    const PhotoRect fallback{384, 172, 256, 256};
    struct Row {
        const char* name;
        bool fromRestoration;
        std::optional<PhotoRect> stored;
        PhotoRect opening;
        bool fallbackAsked;
    };
    const std::vector<Row> rows = {
        {"restored", true, cell, PhotoRect{}, false},
        {"the cell", false, cell, cell, false},
        {"just over 1 each way", false, PhotoRect{0, 0, 1.5, 1.5}, PhotoRect{0, 0, 1.5, 1.5}, false},
        {"no frame", false, std::nullopt, fallback, true},
        {"1 wide", false, PhotoRect{10, 20, 1, 97}, fallback, true},
        {"1 high", false, PhotoRect{10, 20, 97, 1}, fallback, true},
        {"not a number", false, PhotoRect{0, 0, nan, nan}, fallback, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Records whether the fallback was computed at all: it is passed as a function and must be
        // called only when the stored cell cannot be used.
        bool asked = false;
        const PhotoRect opening = ImmersiveHeroGeometry::openingRect(row.fromRestoration, row.stored, [&] {
            asked = true;
            return fallback;
        });
        EXPECT_EQ(opening, row.opening);
        EXPECT_EQ(asked, row.fallbackAsked);
    }
}

// The grid may report a different frame for the opening cell than the one the viewer opened from.
// Until a page change the stored one is used, afterwards only reported ones.
TEST(HeroRulesTest, TheReturnGoesToTheOpeningCellUntilAPageChangeAndThenToTheCurrentItemsCell) {
    const PhotoRect opening{30, 200, 120, 120};
    const std::map<std::string, PhotoRect> frames = {
        {"a", {400, 400, 100, 100}}, {"b", {500, 400, 100, 100}}, {"thin", {0, 0, 1, 100}}};
    struct Row {
        std::string name;
        bool didPage;
        std::string current;
        PhotoRect opening;
        std::map<std::string, PhotoRect> frames;
        std::optional<PhotoRect> candidate;
    };
    const std::vector<Row> rows = {
        {"not paged: the opening rectangle, not the reported frame", false, "a", opening, frames, opening},
        {"paged back to the first item: its reported frame", true, "a", opening, frames, frames.at("a")},
        {"paged away: the current item's frame", true, "b", opening, frames, frames.at("b")},
        {"paged to an item without a frame: none", true, "c", opening, frames, std::nullopt},
        {"opened without a rectangle: the reported frame", false, "a", {0, 0, 0, 0}, frames, frames.at("a")},
        {"a rectangle one point wide is no target", false, "a", {30, 200, 1, 120}, {}, std::nullopt},
        {"nor is a reported one", true, "thin", opening, frames, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The fixed "a" is the item the viewer opened with. Once paged, even a return to it takes
        // the reported frame.
        EXPECT_EQ(ImmersiveHeroGeometry::candidateReturnRect(row.didPage, row.current, "a", row.opening, row.frames),
                  row.candidate);
    }
    // Asks less than a usable target does: a reported frame of no size still counts, since it
    // shows that the grid reports frames and waiting may help. An opening rectangle of 1 by 1 with
    // no reports does not.
    EXPECT_TRUE(ImmersiveHeroGeometry::anyFrameCanExist(opening, {}));
    EXPECT_TRUE(ImmersiveHeroGeometry::anyFrameCanExist({}, {{"x", {0, 0, 0, 0}}}));
    EXPECT_FALSE(ImmersiveHeroGeometry::anyFrameCanExist({0, 0, 1, 1}, {}));
}

// A viewer's return over a grid that reports frames when the test says so.
struct ReturnRig {
    // Declared before the search, which is built from it and is therefore destroyed first. The
    // callbacks hold this rig's address, so a rig must stay where it was made.
    ManualStepScheduler scheduler;
    PhotoRect opening;
    std::map<std::string, PhotoRect> frames;
    // By default the viewer has paged from "a" to "b", so the opening rectangle is no target and a
    // frame for "b" is needed.
    bool didPage = true;
    std::string current = "b";
    PhotoReturnTarget returnTarget;
    std::vector<std::string> events;
    std::vector<std::chrono::milliseconds> requestTimes;

    // The callbacks read the rig's fields each time they are called, so a frame that a test adds
    // between two tries is seen by the next one.
    ImmersiveReturnTargetSearch search{
        scheduler,
        {.anyFrameCanExist = [this] { return ImmersiveHeroGeometry::anyFrameCanExist(opening, frames); },
         .resolveTarget =
             [this] {
                 // The candidate is worked out anew on each try, but goes through the return
                 // target, which holds on to the first one it accepts.
                 return returnTarget.resolve(
                     ImmersiveHeroGeometry::candidateReturnRect(didPage, current, "a", opening, frames));
             },
         .fly = [this](const PhotoRect& r) { events.push_back("fly " + std::to_string(int(r.x))); },
         .fade = [this] { events.push_back("fade"); },
         .requestTarget = [this] { requestTimes.push_back(scheduler.now()); },
         .cancel = [this] { events.push_back("cancel"); }}};
};

// The opening rectangle makes a frame possible, so there is no fade, but "b" has none. The tries
// run at 0, 12, 24 and so on to 168 ms, and then the return is cancelled.
TEST(HeroRulesTest, WithoutItsCellTheReturnAsksFifteenTimesTwelveMillisecondsApartThenStaysOpen) {
    ReturnRig rig;
    rig.opening = {30, 200, 120, 120};
    rig.frames = {{"a", {400, 400, 100, 100}}};
    rig.search.start();
    EXPECT_TRUE(rig.search.searching());
    // Far longer than 15 × 12 = 180 ms, so any try beyond the fifteenth would show up in the
    // counts below.
    rig.scheduler.advance(1s);
    EXPECT_EQ(rig.events, (std::vector<std::string>{"cancel"}));
    ASSERT_EQ(rig.requestTimes.size(), 15u);
    for (std::size_t i = 0; i < rig.requestTimes.size(); ++i) EXPECT_EQ(rig.requestTimes[i], 12ms * int(i));
    EXPECT_FALSE(rig.search.searching());
    EXPECT_EQ(rig.scheduler.pending(), 0u);
}

// Tries at 0, 12 and 24 ms have asked by 30 ms. The one at 36 ms finds the frame first and flies
// without asking, so the requests stay at three.
TEST(HeroRulesTest, AFrameThatArrivesDuringTheTriesIsUsedByTheNextAndThenStaysFrozen) {
    ReturnRig rig;
    rig.opening = {30, 200, 120, 120};
    rig.frames = {{"a", {400, 400, 100, 100}}};
    rig.search.start();
    rig.scheduler.advance(30ms);
    EXPECT_EQ(rig.requestTimes.size(), 3u);
    // Adding the frame alone starts nothing: the search does not watch the grid but looks again at
    // its next try.
    rig.frames["b"] = {700, 400, 100, 100};
    rig.scheduler.advance(5ms);
    EXPECT_TRUE(rig.events.empty()) << "the next try is due at 36 ms";
    rig.scheduler.advance(1ms);
    EXPECT_EQ(rig.events, (std::vector<std::string>{"fly 700"}));
    EXPECT_EQ(rig.requestTimes.size(), 3u);
    EXPECT_FALSE(rig.search.searching());

    // The grid moves on; the same return keeps its target.
    rig.frames["b"] = {10, 10, 100, 100};
    // Starts again on the same return target. Had the moved frame been taken, the last event would
    // be "fly 10".
    rig.search.start();
    EXPECT_EQ(rig.events.back(), "fly 700");
}

TEST(HeroRulesTest, EachReturnFliesAtOnceFadesOrSearches) {
    struct Row {
        std::string name;
        PhotoRect opening;
        std::map<std::string, PhotoRect> frames;
        bool didPage;
        std::vector<std::string> events;
        std::size_t requests;
    };
    // With a target the flight begins within start, without a request. With none, it fades only if
    // no frame can exist at all; otherwise it asks fifteen times and cancels. The frame with an x
    // that is not a number has proper sides and still must not be flown to.
    const std::vector<Row> rows = {
        {"not paged: straight into the opening cell", {30, 200, 120, 120}, {}, false, {"fly 30"}, 0},
        {"paged, frame known: straight into it", {30, 200, 120, 120}, {{"b", {500, 0, 90, 90}}}, true, {"fly 500"}, 0},
        {"no frame anywhere and no opening rectangle: fade", {0, 0, 0, 0}, {}, true, {"fade"}, 0},
        {"frames of other items only: search, then stay open", {0, 0, 0, 0}, {{"a", {5, 5, 90, 90}}}, true, {"cancel"}, 15},
        {"a frame that is not finite is never used", {0, 0, 0, 0}, {{"b", {nan, 0, 90, 90}}}, true, {"cancel"}, 15},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ReturnRig rig;
        rig.opening = row.opening;
        rig.frames = row.frames;
        rig.didPage = row.didPage;
        // Keeps the current item in step with the paging flag: without a page change it is still
        // the opening item.
        rig.current = row.didPage ? "b" : "a";
        rig.search.start();
        // The rows that finish at once wait as well, which shows that nothing follows their single
        // event.
        rig.scheduler.advance(1s);
        EXPECT_EQ(rig.events, row.events);
        EXPECT_EQ(rig.requestTimes.size(), row.requests);
    }

    // Stopped (the viewer reset or went away), no further try runs.
    ReturnRig rig;
    rig.frames = {{"a", {5, 5, 90, 90}}};
    rig.search.start();
    rig.scheduler.advance(24ms);
    // Three tries have run, at 0, 12 and 24 ms. Stopping drops the next one and reports nothing:
    // neither a flight, a fade nor a cancel.
    rig.search.stop();
    rig.scheduler.advance(1s);
    EXPECT_EQ(rig.requestTimes.size(), 3u);
    EXPECT_TRUE(rig.events.empty());
}

}  // namespace
