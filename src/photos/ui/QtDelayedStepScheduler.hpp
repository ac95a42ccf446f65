#pragma once

#include "photos/DelayedStepScheduler.hpp"

#include <QObject>

namespace kestrune {

// Delayed steps on the Qt event loop of the thread that made the scheduler. Steps still waiting
// when the scheduler goes never run.
class QtDelayedStepScheduler final : public DelayedStepScheduler {
public:
    DelayedStep schedule(std::chrono::milliseconds delay, std::function<void()> step) override;

private:
    QObject timers_;
};

}  // namespace kestrune
