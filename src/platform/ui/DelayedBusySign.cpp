/*
 * Turns a waiting flag into a sign that shows only after a delay. setWaiting() stamps each
 * scheduled step with the current wait_, and a late step checks that stamp before it shows
 * anything.
 */
#include "platform/ui/DelayedBusySign.hpp"

#include <QPointer>
#include <QTimer>

namespace kestrune {

DelayedBusySign::DelayedBusySign(QObject* parent, Schedule schedule, std::chrono::milliseconds delay)
    : QObject(parent), delay_(delay) {
    setSchedule(std::move(schedule));
}

void DelayedBusySign::setSchedule(Schedule schedule) {
    schedule_ = std::move(schedule);
    if (!schedule_) {
        schedule_ = [this](std::chrono::milliseconds delay, std::function<void()> step) {
            QTimer::singleShot(delay, this, std::move(step));
        };
    }
}

void DelayedBusySign::setWaiting(bool waiting) {
    if (waiting == waiting_) return;
    waiting_ = waiting;
    const std::uint64_t wait = ++wait_;
    if (!waiting) {
        setShown(false);
        return;
    }
    const QPointer<DelayedBusySign> self(this);
    schedule_(delay_, [self, wait] {
        // With a delay of 500 ms, a wait from 0 to 200 and another from 300 show the sign at 800:
        // the step at 500 carries an older number.
        if (self && self->waiting_ && self->wait_ == wait) self->setShown(true);
    });
}

void DelayedBusySign::setShown(bool shown) {
    if (shown == shown_) return;
    shown_ = shown;
    Q_EMIT shownChanged();
}

}  // namespace kestrune

#include "moc_DelayedBusySign.cpp"
