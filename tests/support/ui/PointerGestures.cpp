/*
 * Turns a described gesture into Qt events for one window. Drags go through the test library's
 * mouse functions, with the step time passed as each event's delay; wheel, swipe and pinch events
 * are built by hand and handed to the window directly with sendEvent. The hand-built ones take
 * their timestamps from one shared counter, so their times keep rising from one gesture to the
 * next.
 */
#include "support/ui/PointerGestures.hpp"

#include <QCoreApplication>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>

namespace kestrune::testing {

namespace {

// The test library keeps one clock for its mouse events; wheel and gesture events follow it.
ulong nextTimestamp(std::chrono::milliseconds step) {
    static ulong clock = 1'000'000;
    // A step of zero or less still counts as 1 ms, so two events never carry the same timestamp.
    clock += static_cast<ulong>(std::max<std::int64_t>(step.count(), 1));
    return clock;
}

// The window's only pointer: the viewer tells a touchpad by the scroll phases, not by the device.
const QPointingDevice* touchpad() { return QPointingDevice::primaryPointingDevice(); }

}  // namespace

void drag(QWindow* window, QPointF from, QPointF to, int steps, std::chrono::milliseconds stepTime, bool release) {
    const int delay = static_cast<int>(stepTime.count());
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, from.toPoint(), delay);
    for (int step = 1; step <= steps; ++step) {
        // Each point is worked out from the start, not from the previous point, so rounding to
        // whole pixels does not add up: from 0 to 100 in 4 steps gives 25, 50, 75 and exactly 100.
        // With no steps there is no move at all, only the press and the release.
        const QPointF at = from + (to - from) * (double(step) / steps);
        QTest::mouseMove(window, at.toPoint(), delay);
    }
    if (release) QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, to.toPoint(), delay);
}

void wheel(QWindow* window, QPointF at, QPoint angleDelta, Qt::KeyboardModifiers modifiers, Qt::ScrollPhase phase,
           QPoint pixelDelta) {
    QWheelEvent event(at, window->mapToGlobal(at), pixelDelta, angleDelta, Qt::NoButton, modifiers, phase, false,
                      Qt::MouseEventNotSynthesized, touchpad());
    event.setTimestamp(nextTimestamp(std::chrono::milliseconds(8)));
    QCoreApplication::sendEvent(window, &event);
}

void swipe(QWindow* window, QPointF at, QPointF distance, int steps, std::chrono::milliseconds stepTime) {
    const auto send = [&](Qt::ScrollPhase phase, QPoint pixels) {
        // The same value serves as pixel and angle delta; begin and end pass zero for both.
        QWheelEvent event(at, window->mapToGlobal(at), pixels, pixels, Qt::NoButton, Qt::NoModifier, phase, false,
                          Qt::MouseEventNotSynthesized, touchpad());
        event.setTimestamp(nextTimestamp(stepTime));
        QCoreApplication::sendEvent(window, &event);
    };
    send(Qt::ScrollBegin, {});
    QPointF sent;
    for (int step = 1; step <= steps; ++step) {
        const QPointF total = distance * (double(step) / steps);
        // Events carry whole pixels, so what rounding left over goes into the next step: 10 pixels
        // in 4 steps are sent as 3, 2, 3 and 2, which still add up to 10.
        const QPoint pixels = (total - sent).toPoint();
        sent += pixels;
        send(Qt::ScrollUpdate, pixels);
    }
    send(Qt::ScrollEnd, {});
    QCoreApplication::processEvents();
}

void pinch(QWindow* window, QPointF at, const std::vector<double>& changes) {
    const auto send = [&](Qt::NativeGestureType type, double value) {
        QNativeGestureEvent event(type, touchpad(), 2, at, at, window->mapToGlobal(at), value, QPointF());
        event.setTimestamp(nextTimestamp(std::chrono::milliseconds(8)));
        QCoreApplication::sendEvent(window, &event);
    };
    send(Qt::BeginNativeGesture, 0);
    for (double change : changes) send(Qt::ZoomNativeGesture, change);
    send(Qt::EndNativeGesture, 0);
    QCoreApplication::processEvents();
}

}  // namespace kestrune::testing
