/*
 * Decides how a map is drawn: the outline's detail, the grid's density, and whether a picture
 * painted earlier can be used again. around() describes a picture larger or smaller than the view,
 * and fit() later compares such a picture with the view as it is now. Both measure through
 * MapProjection and keep no state.
 */
#include "collections/MapDrawingRules.hpp"

#include "collections/MapProjection.hpp"

#include <algorithm>
#include <cmath>

namespace kestrune {

std::size_t MapDrawingRules::outlineLevel(double latitudeSpan) {
    if (latitudeSpan >= 60) return 0;
    if (latitudeSpan >= 8) return 1;
    return 2;
}

double MapDrawingRules::graticuleStep(double pixelsPerDegree) {
    double chosen = graticuleSteps[0];
    for (double step : graticuleSteps) {
        // The first step too tight ends the search. At 10 pixels per degree, 5° gives 50 and 1°
        // gives 10, so 5° is chosen.
        if (!(step * pixelsPerDegree >= minimumGraticuleGap)) break;
        chosen = step;
    }
    return chosen;
}

MapDrawingRules::Picture MapDrawingRules::around(const MapRegion& region, double width, double height,
                                                 double pictureWidth, double pictureHeight) {
    const auto view = MapProjection::make(region, width, height);
    if (!view || !(pictureWidth > 0 && pictureHeight > 0)) return {region, width, height};
    // Spans derived from the view's scale make a projection of the picture come out at that same
    // scale: at 20 pixels per degree, 600 pixels of height are 30°.
    return {{region.latitude, region.longitude, pictureHeight / view->scale(),
             pictureWidth / (view->scale() * view->lonFactor())},
            pictureWidth,
            pictureHeight};
}

MapDrawingRules::Fit MapDrawingRules::fit(const Picture& painted, const MapRegion& region, double width,
                                          double height, double margin, double stretch) {
    const auto then = MapProjection::make(painted.region, painted.width, painted.height);
    const auto now = MapProjection::make(region, width, height);
    if (!then || !now) return Fit::Leaves;
    // Rounding aside, a scale the same as the painted one is the same.
    constexpr double same = 1e-9;
    const double stretchY = now->scale() / then->scale();
    // lonFactor() depends on the centre's latitude, so a move north or south alone can stretch the
    // picture sideways.
    const double stretchX = now->scale() * now->lonFactor() / (then->scale() * then->lonFactor());
    if (std::abs(stretchY - 1) > stretch + same || std::abs(stretchX - 1) > stretch + same) return Fit::Leaves;
    // The picture's corners in the pixels of the present view; a negative top left lies outside
    // it, as it should.
    const auto topLeft = now->project(then->latitudeAt(0), then->longitudeAt(0));
    const auto bottomRight = now->project(then->latitudeAt(painted.height), then->longitudeAt(painted.width));
    // A hundredth of a pixel short of the edge is at it.
    constexpr double slack = 0.01;
    // The side with the least to spare decides. With a margin of 100, 60 pixels cover, 40 are near
    // the edge and -1 leaves.
    const double room = std::min({-topLeft.x, -topLeft.y, bottomRight.x - width, bottomRight.y - height});
    if (room < -slack) return Fit::Leaves;
    return room < margin / 2 - slack ? Fit::NearItsEdge : Fit::Covers;
}

}  // namespace kestrune
