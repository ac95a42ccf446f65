#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <cstdint>
#include <functional>

namespace kestrune {

// The one rule for showing that something waits: the sign appears once the wait has lasted its
// delay (kDelay unless the owner says otherwise), so an answer that comes quickly never flashes
// it, and goes as soon as the wait ends. Main thread only.
class DelayedBusySign : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the model whose wait it shows")
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)

public:
    static constexpr std::chrono::milliseconds kDelay{500};
    // Runs the step once the delay has passed, on the main thread. Steps of waits that ended
    // meanwhile do nothing, so a schedule needs no way to cancel.
    using Schedule = std::function<void(std::chrono::milliseconds delay, std::function<void()> step)>;

    // Without a schedule, the event loop's timers.
    explicit DelayedBusySign(QObject* parent = nullptr, Schedule schedule = {},
                             std::chrono::milliseconds delay = kDelay);
    // For the waits that start from now on.
    void setSchedule(Schedule schedule);

    // Starts a wait (the sign follows after the delay) or ends it (the sign goes at once).
    void setWaiting(bool waiting);
    bool isWaiting() const { return waiting_; }
    bool shown() const { return shown_; }

Q_SIGNALS:
    void shownChanged();

private:
    void setShown(bool shown);

    Schedule schedule_;
    std::chrono::milliseconds delay_;
    bool waiting_ = false;
    bool shown_ = false;
    // Moves on with every wait that starts; a step of an earlier one finds it moved.
    std::uint64_t wait_ = 0;
};

}  // namespace kestrune
