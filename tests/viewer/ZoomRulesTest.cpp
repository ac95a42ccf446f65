// The zoom of a page: the offset that never uncovers an edge, pinches and wheel steps that keep the
// picture under the pointer, the snap back near 1, and moving a zoomed picture.
#include "viewer/ImmersiveZoom.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using namespace kestrune;

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
// At scale s the page reaches past each side of this view by 500 × (s − 1) across and 400 × (s −
// 1) down. Those are the limits the expected offsets below are worked out from.
const PhotoSize view{1000, 800};

// Where the point `fromCenter` of the unzoomed page shows under the zoom, relative to the centre.
PhotoPoint shownAt(const ImmersiveZoom& zoom, PhotoPoint fromCenter) {
    // The scale acts about the centre and the offset is added afterwards, so the offset is in view
    // points and is not itself scaled.
    return {fromCenter.x * zoom.scale() + zoom.translation().x, fromCenter.y * zoom.scale() + zoom.translation().y};
}

TEST(ZoomRulesTest, TheOffsetIsClampedSoTheScaledPageCoversTheView) {
    struct Row {
        std::string name;
        PhotoPoint translation;
        double scale;
        // Each axis is limited by itself. At scale 8 the limits are 7 × 500 = 3500 and 7 × 400 =
        // 2800, with the sign of the request kept; an axis that is not a number becomes 0 and
        // leaves the other one alone.
        PhotoPoint clamped;
    };
    const std::vector<Row> rows = {
        {"at scale 1 there is no offset", {40, -30}, 1, {0, 0}},
        {"below 1 neither", {40, -30}, 0.5, {0, 0}},
        {"within the limits at 2", {100, -50}, 2, {100, -50}},
        {"half of what 2 adds: 500 by 400", {600, -500}, 2, {500, -400}},
        {"the other corner", {-9000, 9000}, 8, {-3500, 2800}},
        {"no scale is no zoom", {40, 40}, nan, {0, 0}},
        {"no offset number is no offset", {nan, 30}, 2, {0, 30}},
        {"an endless offset stops at the edge", {inf, -inf}, 2, {500, -400}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ImmersiveZoom::clampedZoomTranslation(row.translation, row.scale, view), row.clamped);
    }
}

TEST(ZoomRulesTest, APinchKeepsThePictureUnderItsAnchorWithinOneToEight) {
    struct Row {
        std::string name;
        // A first pinch, ended, then the pinch under test.
        double firstFactor;
        PhotoPoint firstAnchor;
        PhotoPoint anchor;
        double factor;
        double scale;
        // The offset is the anchor minus its distance to the old offset times the growth in scale,
        // then clamped. Going from 2 to 3 at the quarter, x is −250 + 500 × 1.5 = 500. Going out
        // to 1.2 at the other quarter, x would stay 250, but the limit there is 0.2 × 500 = 100.
        PhotoPoint translation;
    };
    const PhotoPoint quarter{-250, -200};
    const PhotoPoint otherQuarter{250, 200};
    const std::vector<Row> rows = {
        {"2x at the centre of the top left quarter", 1, {}, quarter, 2, 2, {250, 200}},
        {"2x at the centre moves nothing", 1, {}, {0, 0}, 2, 2, {0, 0}},
        {"3x at the corner reaches the edge exactly", 1, {}, {-500, -400}, 3, 3, {1000, 800}},
        {"8 at most", 1, {}, {0, 0}, 20, 8, {0, 0}},
        {"on from 2x at the same quarter", 2, quarter, quarter, 1.5, 3, {500, 400}},
        {"out at the other quarter, the edges stop the offset", 2, quarter, otherQuarter, 0.6, 1.2, {100, 80}},
        {"out below 1 stops at 1", 2, quarter, quarter, 0.25, 1, {0, 0}},
        {"no factor leaves the zoom", 2, quarter, {0, 0}, nan, 2, {250, 200}},
        {"a negative factor too", 2, quarter, {0, 0}, -2, 2, {250, 200}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ImmersiveZoom zoom;
        // A single step stands in for the earlier pinch, setting scale and offset together. A
        // factor of 1 leaves the picture whole, for the rows that start unzoomed.
        zoom.step(row.firstFactor, row.firstAnchor, view);
        zoom.pinchBegan(row.anchor);
        // The factor multiplies the scale at which the pinch began: 1.5 from 2x gives 3. A factor
        // that is negative or not a number is ignored, leaving the earlier zoom in place.
        zoom.pinchChanged(row.factor, view);
        EXPECT_DOUBLE_EQ(zoom.scale(), row.scale);
        EXPECT_NEAR(zoom.translation().x, row.translation.x, 1e-9);
        EXPECT_NEAR(zoom.translation().y, row.translation.y, 1e-9);
    }

    // Unclamped, the anchor's point does not move, through a whole pinch of changes.
    ImmersiveZoom zoom;
    // Near enough to the centre that the clamp never steps in: holding x needs an offset of 120 ×
    // (s − 1), below the limit of 500 × (s − 1), and y is likewise within its 400.
    const PhotoPoint anchor{-120, 90};
    zoom.pinchBegan(anchor);
    for (double factor : {1.2, 1.7, 2.4, 1.9}) {
        zoom.pinchChanged(factor, view);
        // The pinch starts on the whole picture, where page and view positions agree, so the same
        // anchor can serve as the page point and as the place where it must show.
        const PhotoPoint shown = shownAt(zoom, anchor);
        EXPECT_NEAR(shown.x, anchor.x, 1e-9) << factor;
        EXPECT_NEAR(shown.y, anchor.y, 1e-9) << factor;
    }
}

TEST(ZoomRulesTest, APinchEndingAtOrBelowOnePointZeroOneSnapsBackAndAboveKeepsTheClampedZoom) {
    struct Row {
        std::string name;
        double factor;
        bool snapsBack;
        double scale;
    };
    const std::vector<Row> rows = {
        {"released at 1.01", 1.01, true, 1},
        {"released at 1.009", 1.009, true, 1},
        {"pinched in below 1", 0.5, true, 1},
        {"released at 1.02", 1.02, false, 1.02},
        {"released at 4", 4, false, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ImmersiveZoom zoom;
        // Off centre, so that the pinch builds up an offset and the snap back has something to
        // clear besides the scale.
        zoom.pinchBegan({-400, -300});
        zoom.pinchChanged(row.factor, view);
        // The result tells the caller that the page returned to its whole picture. The limit
        // itself snaps: 1.01 does, 1.02 stays as it is.
        EXPECT_EQ(zoom.pinchEnded(view), row.snapsBack);
        EXPECT_DOUBLE_EQ(zoom.scale(), row.scale);
        if (row.snapsBack) {
            EXPECT_EQ(zoom.translation(), (PhotoPoint{0, 0}));
            EXPECT_FALSE(zoom.isZoomed());
        }
        // Clamping once more must change nothing, which shows that the released offset already
        // lies within the limits for its scale.
        EXPECT_EQ(zoom.translation(), ImmersiveZoom::clampedZoomTranslation(zoom.translation(), zoom.scale(), view));
    }
}

TEST(ZoomRulesTest, WheelStepsZoomAboutThePointerAndZoomingBackOutEndsAtTheWholePicture) {
    ImmersiveZoom zoom;
    const PhotoPoint pointer{200, -100};
    EXPECT_FALSE(zoom.step(ImmersiveZoom::stepFactor, pointer, view));
    EXPECT_FALSE(zoom.step(ImmersiveZoom::stepFactor, pointer, view));
    // Two steps multiply, 1.25 × 1.25 = 1.5625. The x offset this needs, −200 × 0.5625 = −112.5,
    // is well within the limit of 281.25, so the pointer's spot can hold still.
    EXPECT_DOUBLE_EQ(zoom.scale(), 1.5625);
    EXPECT_NEAR(shownAt(zoom, pointer).x, pointer.x, 1e-9);
    EXPECT_NEAR(shownAt(zoom, pointer).y, pointer.y, 1e-9);
    EXPECT_FALSE(zoom.step(1 / ImmersiveZoom::stepFactor, pointer, view));
    // The first step out lands on 1.25 and keeps its zoom; this one reaches 1, under the snap
    // limit, and reports the whole picture.
    EXPECT_TRUE(zoom.step(1 / ImmersiveZoom::stepFactor, pointer, view));
    EXPECT_EQ(zoom.transform(), (ImmersivePageTransform{1, {0, 0}}));
    // True describes where the zoom ends up, not that it changed, so a caller may get it
    // repeatedly.
    EXPECT_TRUE(zoom.step(1 / ImmersiveZoom::stepFactor, pointer, view)) << "out at the whole picture stays there";
}

TEST(ZoomRulesTest, DraggingAZoomedPictureFollowsThePointerUpToTheEdges) {
    ImmersiveZoom zoom;
    // Doubling about the top left quarter gives an offset with room to move: the limits at 2x are
    // 500 and 400.
    zoom.step(2, {-250, -200}, view);
    ASSERT_EQ(zoom.translation(), (PhotoPoint{250, 200}));
    zoom.panBegan();
    zoom.panChanged({-100, 50}, view);
    // The drag adds to the offset it started with: 250 − 100 = 150 and 200 + 50 = 250.
    EXPECT_EQ(zoom.translation(), (PhotoPoint{150, 250}));
    zoom.panChanged({400, 400}, view);
    EXPECT_EQ(zoom.translation(), (PhotoPoint{500, 400})) << "measured from where the drag began, then clamped";
    zoom.panChanged({-2000, -1000}, view);
    zoom.panEnded(view);
    EXPECT_EQ(zoom.translation(), (PhotoPoint{-500, -400}));
    // A narrower window after a resize: the release clamps again.
    zoom.panEnded({600, 400});
    // At 2x a view of 600 by 400 allows half its size, 300 by 200, so the old offset of −500 by
    // −400 is pulled in. The clamp uses the size given at release, not the one the drag was made
    // with.
    EXPECT_EQ(zoom.translation(), (PhotoPoint{-300, -200}));
}

TEST(ZoomRulesTest, OnlyAnOpenStillOrArchiveWithAPictureZooms) {
    // The arguments are, in order, whether the viewer is open, whether it is returning, whether
    // the item is a still or an archive, and whether its picture is there. The lines below flip
    // one at a time, so each condition is shown to block by itself.
    EXPECT_TRUE(ImmersiveZoom::canPinch(true, false, true, true));
    EXPECT_FALSE(ImmersiveZoom::canPinch(false, false, true, true)) << "during the opening";
    EXPECT_FALSE(ImmersiveZoom::canPinch(true, true, true, true)) << "while returning";
    EXPECT_FALSE(ImmersiveZoom::canPinch(true, false, false, true)) << "a video";
    EXPECT_FALSE(ImmersiveZoom::canPinch(true, false, true, false)) << "no picture yet";
}

}  // namespace
