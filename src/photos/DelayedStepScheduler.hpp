#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace kestrune {

// A step scheduled for later. Cancelling it, or letting the handle go, voids the step: whoever
// keeps a step that calls back into itself keeps its handle, so nothing runs after it is gone.
class [[nodiscard]] DelayedStep {
public:
    DelayedStep() = default;
    DelayedStep(const DelayedStep&) = delete;
    DelayedStep& operator=(const DelayedStep&) = delete;
    DelayedStep(DelayedStep&& other) noexcept = default;
    DelayedStep& operator=(DelayedStep&& other) noexcept;
    ~DelayedStep() { cancel(); }

    void cancel();

private:
    friend class DelayedStepScheduler;
    explicit DelayedStep(std::shared_ptr<bool> voided) : voided_(std::move(voided)) {}

    std::shared_ptr<bool> voided_;
};

// Runs steps on the main thread after a delay: the settle of a pinch, the return of taps, the
// scroll after a reset. The application runs them on its event loop; tests move time by hand.
class DelayedStepScheduler {
public:
    virtual ~DelayedStepScheduler() = default;

    // Runs `step` once `delay` has passed, a zero delay on the next turn of the main loop, unless
    // the returned handle voids it first.
    virtual DelayedStep schedule(std::chrono::milliseconds delay, std::function<void()> step) = 0;

protected:
    // For implementations: a handle and the flag to check just before running its step.
    struct Voidable {
        DelayedStep step;
        std::shared_ptr<const bool> voided;
    };
    static Voidable makeStep();
};

}  // namespace kestrune
