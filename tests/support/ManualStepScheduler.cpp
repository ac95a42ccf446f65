/*
 * Keeps delayed steps in a list and runs them inside advance, on the caller's thread, against a
 * simulated clock.
 */
#include "support/ManualStepScheduler.hpp"

#include <algorithm>
#include <stdexcept>

namespace kestrune::testing {

DelayedStep ManualStepScheduler::schedule(std::chrono::milliseconds delay, std::function<void()> step) {
    if (delay.count() < 0) throw std::invalid_argument("a step cannot be due in the past");
    Voidable made = makeStep();
    entries_.push_back({now_ + delay, nextOrder_++, std::move(step), std::move(made.voided)});
    return std::move(made.step);
}

void ManualStepScheduler::advance(std::chrono::milliseconds duration) {
    const auto until = now_ + duration;
    for (;;) {
        // Repeated on each pass, because the step that just ran may have voided another.
        std::erase_if(entries_, [](const Entry& e) { return *e.voided; });
        const auto next = std::min_element(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
            // Steps due at the same time run in the order they were scheduled.
            return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
        if (next == entries_.end() || next->due > until) break;
        // A step sees its own due time as now: in advance(30) from 0, one due at 20 that schedules
        // 10 more gets 30, and that runs too.
        now_ = next->due;
        // Out of the list before it runs: the step may schedule more, or void itself.
        Entry entry = std::move(*next);
        entries_.erase(next);
        entry.step();
    }
    now_ = until;
}

std::size_t ManualStepScheduler::pending() const {
    // Voided entries stay listed until the next advance, so they are left out here.
    return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !*e.voided; }));
}

}  // namespace kestrune::testing
