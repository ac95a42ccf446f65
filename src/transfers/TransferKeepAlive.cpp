/*
 * Holds one sleep lock and one ticker for as long as at least one transfer is registered. The
 * first begin starts both and the last end drops both; those in between only change the map. The
 * ticker runs detached and posts each refresh to the main executor, so the map is touched there
 * alone.
 */
#include "transfers/TransferKeepAlive.hpp"

#include "platform/concurrency/TaskContext.hpp"

namespace kestrune {

TransferKeepAlive::TransferKeepAlive(SleepInhibitor& inhibitor, MainExecutor& mainExecutor, Clock& clock)
    : inhibitor_(inhibitor), mainExecutor_(mainExecutor), clock_(clock),
      self_(std::make_shared<TransferKeepAlive*>(this)) {}

// Clearing the shared pointer first turns refreshes already posted into no-ops. The lock is
// released only if transfers remain, since the last end has otherwise done so.
TransferKeepAlive::~TransferKeepAlive() {
    *self_ = nullptr;
    ticker_.reset();
    if (!operations_.empty()) inhibitor_.release();
}

TransferKeepAlive::Token TransferKeepAlive::begin(std::string title, StatusCallback status) {
    // Tokens rise from 1, so the map's last entry is the newest transfer.
    const Token token = ++nextToken_;
    const bool first = operations_.empty();
    const auto& operation = operations_.emplace(token, Operation{std::move(title), std::move(status)}).first->second;
    if (first) inhibitor_.acquire();
    if (observer_) observer_(token, operation.title, std::nullopt);
    if (!first) return token;
    std::weak_ptr<TransferKeepAlive*> self = self_;
    ticker_ = std::make_unique<Task<void>>(Task<void>::detached([self, &executor = mainExecutor_, &clock = clock_] {
        const std::stop_token stop = currentStopToken();
        while (!stop.stop_requested()) {
            clock.sleepFor(refreshPeriod, stop);
            // A stop during the sleep ends the loop without one more post.
            if (stop.stop_requested()) break;
            executor.post([self] {
                if (auto owner = self.lock(); owner && *owner) (*owner)->refreshProgress();
            });
        }
    }));
    return token;
}

void TransferKeepAlive::end(Token token, bool success) {
    const auto found = operations_.find(token);
    if (found == operations_.end()) return;
    // Copied because the erase destroys the entry and the observer still needs the title.
    const std::string title = found->second.title;
    operations_.erase(found);
    if (operations_.empty()) {
        ticker_.reset();
        inhibitor_.release();
    }
    if (observer_) observer_(token, title, success);
}

void TransferKeepAlive::refreshProgress() {
    // A refresh posted before the last end can still arrive after it, and rbegin needs a non-empty
    // map.
    if (operations_.empty()) return;
    // The newest transfer speaks for all; the answer only feeds what the window shows.
    const Operation& newest = operations_.rbegin()->second;
    if (!newest.status) return;
    lastStatus_ = newest.status();
    ++refreshCount_;
}

}  // namespace kestrune
