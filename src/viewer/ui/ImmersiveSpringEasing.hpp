#pragma once

#include <QEasingCurve>

namespace kestrune {

// The viewer's springs as Qt easing curves: ImmersiveSpring's motion over an animation's whole
// duration, for a QVariantAnimation to follow. A custom curve is a plain function, so each damping
// ratio the viewer animates with has its own; any other ratio takes the nearest of them.
struct ImmersiveSpringEasing {
    // The flights' spring (0.32 s).
    static constexpr double heroDamping = 0.9;
    // A pull-down released short of a dismissal.
    static constexpr double cancelDamping = 0.92;
    // A cancelled dismissal that found no cell.
    static constexpr double restoreDamping = 0.94;
    // A drag released short of a page change, back to the page it started on.
    static constexpr double snapBackDamping = 0.96;
    // A page sliding in.
    static constexpr double pagingDamping = 0.97;

    static QEasingCurve curve(double dampingRatio);
};

}  // namespace kestrune
