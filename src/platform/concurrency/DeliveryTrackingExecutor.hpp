#pragma once

#include "platform/concurrency/MainExecutor.hpp"

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>

namespace kestrune {

// Posts through another executor and keeps count of what has not run yet, so that work reporting
// to the main thread can make sure every report was delivered before it hands back its result.
// Work the other executor drops (its context gone) counts as delivered. Once finished, nothing
// more is posted or run: a report can never follow the result. Safe from any thread.
class DeliveryTrackingExecutor final : public MainExecutor {
public:
    explicit DeliveryTrackingExecutor(MainExecutor& target);

    void post(std::function<void()> work) override;
    bool isMainThread() const override { return target_.isMainThread(); }

    // Waits until everything posted so far has run, then lets nothing more through. A stop of
    // `stop` ends the wait early, and so does being on the main thread (which would wait for
    // itself): what has not started by then is dropped. Whether everything was delivered.
    bool finish(std::stop_token stop);

    // Posted and not yet run or dropped.
    std::size_t pending() const;

private:
    struct State {
        std::mutex mutex;
        std::condition_variable_any changed;
        std::size_t pending = 0;
        bool finished = false;
    };
    // Counts its work as delivered when it goes, run or not.
    class Delivery;

    MainExecutor& target_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace kestrune
