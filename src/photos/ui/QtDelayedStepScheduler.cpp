#include "photos/ui/QtDelayedStepScheduler.hpp"

#include <QTimer>

namespace kestrune {

DelayedStep QtDelayedStepScheduler::schedule(std::chrono::milliseconds delay, std::function<void()> step) {
    Voidable made = makeStep();
    // Precise: the steps are a fifth of a second or so, and a coarse timer may slip by 5 %.
    QTimer::singleShot(delay, Qt::PreciseTimer, &timers_, [voided = made.voided, step = std::move(step)] {
        if (!*voided) step();
    });
    return std::move(made.step);
}

}  // namespace kestrune
