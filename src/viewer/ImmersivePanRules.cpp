/*
 * Reads a pan's movement and speed as one of several gestures and decides what a release does. The
 * axis is chosen first, from the zoom at the start and then from the movement; the chosen axis
 * tells which of the pull-down, paging or metadata rules applies. The release rules add a share of
 * the speed to the distance, so a short quick throw can do the work of a long slow drag.
 */
#include "viewer/ImmersivePanRules.hpp"

#include <algorithm>
#include <cmath>

namespace kestrune {

ImmersivePanAxis ImmersivePanRules::axisAtBegin(double zoomScale) {
    return zoomScale > zoomedScale ? ImmersivePanAxis::zoomPan : ImmersivePanAxis::undecided;
}

ImmersivePanAxis ImmersivePanRules::decideAxis(PhotoPoint t, bool openingCompleted) {
    const double ax = std::abs(t.x);
    const double ay = std::abs(t.y);
    // Written so that a movement that is not a number stays undecided.
    if (!(std::max(ax, ay) > deadZone)) return ImmersivePanAxis::undecided;
    if (t.y > 0 && ay > axisRatio * ax) return ImmersivePanAxis::vertical;
    // The downward pull is tested above this line, so it is the one axis available while the
    // opening flight still runs.
    if (!openingCompleted) return ImmersivePanAxis::undecided;
    if (ax > axisRatio * ay) return ImmersivePanAxis::horizontal;
    if (t.y < 0 && ay > axisRatio * ax) return ImmersivePanAxis::metadata;
    return ImmersivePanAxis::undecided;
}

ImmersivePullDown ImmersivePullDown::follow(PhotoPoint t, double viewHeight, double baseAlpha) {
    const double dy = std::max(t.y, 0.0);
    const double h = std::max(viewHeight, 1.0);
    ImmersivePullDown pull;
    // In a view 1000 high, a pull of 310 gives progress 0.5, hence scale 0.75 and 0.64 of the base
    // alpha, before the lower limits apply.
    pull.progress = std::min(dy / (0.62 * h), 1.0);
    pull.scale = std::max(1 - 0.5 * pull.progress, minimumScale);
    pull.translation = {t.x, dy};
    pull.backgroundAlpha = std::max((1 - 0.72 * pull.progress) * baseAlpha, minimumAlpha);
    return pull;
}

bool ImmersivePullDown::dismisses(PhotoPoint t, PhotoPoint v, double viewHeight) {
    const double h = std::max(viewHeight, 1.0);
    const double down = std::max(t.y, 0.0);
    const double speedDown = std::max(v.y, 0.0);
    const double pull = std::max(down, down + 0.12 * speedDown);
    const double threshold = std::max(0.115 * h, 92.0);
    // At height 1000 the threshold is 115: a pull of 50 at speed 600 counts as 122 and dismisses.
    // A pull of 20 at speed 700 counts as 104 but passes as a flick.
    return pull > threshold || (down > 18 && v.y > 650);
}

double ImmersivePaging::dragOffset(double tx, int index, std::size_t count) {
    const bool first = index <= 0;
    // One is added to the index rather than taken from the count, which is unsigned and would wrap
    // on an empty list.
    const bool last = static_cast<std::size_t>(index) + 1 >= count;
    if ((tx > 0 && first) || (tx < 0 && last)) return rubberBand * tx;
    return tx;
}

ImmersivePagingRelease ImmersivePaging::release(double tx, double vx, double pageWidth, int index,
                                                      std::size_t count) {
    const double w = std::max(pageWidth, 1.0);
    // At width 1000 the limit is 180: −100 at speed −600 projects to −196 and turns the page,
    // while −200 thrown back at +300 projects to −152 and snaps back.
    const double projected = tx + 0.16 * vx;
    if (projected < -0.18 * w && index >= 0 && static_cast<std::size_t>(index) + 1 < count) {
        return ImmersivePagingRelease::next;
    }
    if (projected > 0.18 * w && index >= 1 && static_cast<std::size_t>(index) < count) {
        return ImmersivePagingRelease::previous;
    }
    return ImmersivePagingRelease::snapBack;
}

bool ImmersiveMetadataPull::update(PhotoPoint t, PhotoPoint v, double viewHeight) {
    // Reports true once; later movements return false while the pull stays fired.
    if (fired_) return false;
    const double h = std::max(viewHeight, 1.0);
    const double up = t.y <= 0 ? -t.y : 0;
    const double boost = v.y <= 0 ? -0.12 * v.y : 0;
    const double pull = std::max(up, up + boost);
    const double threshold = std::max(0.055 * h, 44.0);
    // At height 1600 the threshold is 88: 16 up at speed −510 counts as about 77, short of it, yet
    // fires as a flick.
    if (pull > threshold || (up > 14 && v.y < -500)) fired_ = true;
    return fired_;
}

}  // namespace kestrune
