#pragma once

#include "photos/DelayedStepScheduler.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kestrune::testing {

// Delayed steps on a clock that moves only when the test says so: nothing runs until
// `advance`, and then every step falling due runs in time order, as the main loop would run it.
class ManualStepScheduler final : public DelayedStepScheduler {
public:
    DelayedStep schedule(std::chrono::milliseconds delay, std::function<void()> step) override;

    // Moves the clock on by `duration` and runs every step that falls due on the way, in order of
    // due time and then of scheduling, including steps scheduled meanwhile that fall due in time.
    // A zero duration runs what is due now: the next turns of the main loop.
    void advance(std::chrono::milliseconds duration);
    std::chrono::milliseconds now() const { return now_; }
    // Steps still waiting and not voided.
    std::size_t pending() const;

private:
    struct Entry {
        std::chrono::milliseconds due;
        std::uint64_t order = 0;
        std::function<void()> step;
        std::shared_ptr<const bool> voided;
    };

    std::vector<Entry> entries_;
    std::chrono::milliseconds now_{0};
    std::uint64_t nextOrder_ = 0;
};

}  // namespace kestrune::testing
