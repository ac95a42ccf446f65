#pragma once

#include <QPointF>
#include <Qt>

#include <chrono>
#include <vector>

class QWindow;

namespace kestrune::testing {

// Pointer input a user makes beyond clicks, sent through the window as the platform sends it. Event
// times are the test library's own clock, which each step moves by its `stepTime` without waiting,
// so speeds are exact and nothing depends on the machine's load.

// The left button pressed at `from`, moved in `steps` equal moves to `to`, `stepTime` apart, and
// with `release`, let go there one `stepTime` after the last move.
void drag(QWindow* window, QPointF from, QPointF to, int steps, std::chrono::milliseconds stepTime,
          bool release = true);
// One wheel event: `angleDelta` in eighths of a degree (a notch is 120), `pixelDelta` for touchpads.
void wheel(QWindow* window, QPointF at, QPoint angleDelta, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
           Qt::ScrollPhase phase = Qt::NoScrollPhase, QPoint pixelDelta = QPoint());
// A touchpad's two-finger swipe of `distance` pixels, in `steps` phased wheel events from begin to
// end, `stepTime` apart.
void swipe(QWindow* window, QPointF at, QPointF distance, int steps, std::chrono::milliseconds stepTime);
// A touchpad pinch at `at`: the native zoom gesture's begin, one zoom event per change of scale
// (0.5 is half as big again) and its end.
void pinch(QWindow* window, QPointF at, const std::vector<double>& changes);

}  // namespace kestrune::testing
