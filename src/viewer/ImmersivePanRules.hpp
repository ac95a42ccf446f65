#pragma once

#include "photos/PhotoPoint.hpp"

#include <cstddef>

namespace kestrune {

// What a one-finger drag (or a mouse drag, or a touchpad swipe) on the viewer does, decided from its
// translation and velocity in points and points per second, y growing downwards.

// What the running drag drives.
enum class ImmersivePanAxis { undecided, horizontal, vertical, metadata, zoomPan };

struct ImmersivePanRules {
    // Movements up to this far in both directions decide nothing.
    static constexpr double deadZone = 8;
    // One direction wins once it is more than this many times the other.
    static constexpr double axisRatio = 1.04;
    // A page zoomed beyond this scale takes drags as moves of the picture.
    static constexpr double zoomedScale = 1.01;

    // The axis a drag starts with: moving the picture on a zoomed page, else still to be decided.
    static ImmersivePanAxis axisAtBegin(double zoomScale);

    // The axis a drag that is still undecided takes with translation `t`. Only a pull-down acts
    // before the opening has completed; a caller whose opening flight cannot be frozen keeps the
    // drag undecided. Diagonal movements within the ratio wait for a later change.
    static ImmersivePanAxis decideAxis(PhotoPoint t, bool openingCompleted);
};

// How the page (or the frozen opening picture) follows a pull-down.
struct ImmersivePullDown {
    // The page never shrinks below half and the backdrop never fades below this.
    static constexpr double minimumScale = 0.5;
    static constexpr double minimumAlpha = 0.08;

    // 0 at rest to 1 at 62 % of the view's height; upward movement counts as none.
    double progress = 0;
    double scale = 1;
    // The page's move: sideways with the finger, downwards only.
    PhotoPoint translation;
    double backgroundAlpha = 1;

    // `baseAlpha` is the backdrop's alpha where the drag began (a frozen opening's), else 1.
    static ImmersivePullDown follow(PhotoPoint t, double viewHeight, double baseAlpha = 1);

    // Whether releasing with translation `t` and velocity `v` dismisses: pulled (with 0.12 s of its
    // downward speed) beyond 11.5 % of the height and at least 92 points, or flicked down faster than
    // 650 points per second after more than 18 points. Anything less springs back.
    static bool dismisses(PhotoPoint t, PhotoPoint v, double viewHeight);

    bool operator==(const ImmersivePullDown&) const = default;
};

// What releasing a horizontal drag does.
enum class ImmersivePagingRelease { next, previous, snapBack };

struct ImmersivePaging {
    // The share of the finger's movement the strip follows past the first or the last item.
    static constexpr double rubberBand = 0.18;

    // How far the strip moves for a drag of `tx` on item `index` of `count`.
    static double dragOffset(double tx, int index, std::size_t count);

    // Pages when the drag, carried on for 0.16 s at its speed, passes 18 % of the page width towards
    // an item that exists; otherwise the strip snaps back.
    static ImmersivePagingRelease release(double tx, double vx, double pageWidth, int index, std::size_t count);
};

// The pull-up that opens the item's details: it fires at most once per drag.
class ImmersiveMetadataPull {
public:
    // A new drag: the pull may fire again.
    void begin() { fired_ = false; }
    // True exactly once per drag: when pulled up (with 0.12 s of its upward speed) beyond 5.5 % of
    // the height and at least 44 points, or flicked up faster than 500 points per second after
    // more than 14 points.
    bool update(PhotoPoint t, PhotoPoint v, double viewHeight);
    bool fired() const { return fired_; }

private:
    bool fired_ = false;
};

}  // namespace kestrune
