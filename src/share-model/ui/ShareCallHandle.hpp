#pragma once

#include <memory>
#include <stop_token>

namespace kestrune {

// Ends one direct call of the sharing model: its request stops, and its handler, when it still
// runs, gets CancellationError instead of the value. A default handle ends nothing (a call refused
// before it started has already answered). Copies end the same call; main thread only.
class ShareCallHandle {
public:
    ShareCallHandle() = default;
    explicit ShareCallHandle(std::shared_ptr<std::stop_source> stop) : stop_(std::move(stop)) {}

    void cancel() const {
        if (stop_) stop_->request_stop();
    }
    bool isCancelled() const { return stop_ && stop_->stop_requested(); }

private:
    std::shared_ptr<std::stop_source> stop_;
};

}  // namespace kestrune
