#include "collections/MapDrawingRules.hpp"

namespace kestrune {

std::size_t MapDrawingRules::outlineLevel(double latitudeSpan) {
    if (latitudeSpan >= 60) return 0;
    if (latitudeSpan >= 8) return 1;
    return 2;
}

double MapDrawingRules::graticuleStep(double pixelsPerDegree) {
    double chosen = graticuleSteps[0];
    for (double step : graticuleSteps) {
        if (!(step * pixelsPerDegree >= minimumGraticuleGap)) break;
        chosen = step;
    }
    return chosen;
}

}  // namespace kestrune
