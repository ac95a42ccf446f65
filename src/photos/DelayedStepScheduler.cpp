/*
 * Ties a handle to its step through one shared flag: cancelling sets it, and the step's runner
 * reads it through the other pointer.
 */
#include "photos/DelayedStepScheduler.hpp"

namespace kestrune {

DelayedStep& DelayedStep::operator=(DelayedStep&& other) noexcept {
    if (this != &other) {
        // The step held until now is voided first, so assigning a handle replaces a pending step.
        cancel();
        voided_ = std::move(other.voided_);
    }
    return *this;
}

void DelayedStep::cancel() {
    if (voided_) *voided_ = true;
    voided_.reset();
}

DelayedStepScheduler::Voidable DelayedStepScheduler::makeStep() {
    auto voided = std::make_shared<bool>(false);
    return {DelayedStep(voided), voided};
}

}  // namespace kestrune
