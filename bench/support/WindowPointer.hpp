/*
 * Builds mouse and wheel events and sends them synchronously to one window, so a call returns
 * after the event has been delivered. Both kinds go through one private step that stamps them just
 * before delivery.
 */
#pragma once

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QWheelEvent>
#include <QWindow>

#include <chrono>

namespace kestrune::bench {

// Pointer events as the window system delivers them, stamped with the real time.
class WindowPointer {
public:
    explicit WindowPointer(QWindow& window) : window_(window) {}
    void mouse(QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, at, window_.mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier,
                          QPointingDevice::primaryPointingDevice());
        send(event);
    }
    void wheel(QPointF at, int notches) {
        // Qt counts 120 to a usual wheel notch: 2 notches give 240, -1 gives -120.
        QWheelEvent event(at, window_.mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        send(event);
    }

private:
    using Clock = std::chrono::steady_clock;
    void send(QInputEvent& event) {
        // Milliseconds since this object was built, so one gesture should keep to one object.
        event.setTimestamp(ulong(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count()));
        QCoreApplication::sendEvent(&window_, &event);
    }
    // The window must outlive this object.
    QWindow& window_;
    Clock::time_point start_ = Clock::now();
};

}  // namespace kestrune::bench
