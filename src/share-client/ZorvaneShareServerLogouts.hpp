#pragma once

#include "platform/concurrency/Task.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kestrune {

// The server logouts still being sent, owned by the process rather than by the client that
// signed out: releasing a client never waits for a server, and quitting right after a sign-out
// does not cut the logout short. At exit the logouts get a bounded time to finish; whatever
// still runs then is cancelled, so a stalled server cannot hold the exit.
class ZorvaneShareServerLogouts {
public:
    // A logout against a live server takes a fraction of a second; this covers a slow link.
    static constexpr std::chrono::milliseconds defaultExitWait{std::chrono::seconds(10)};

    // The process's registry, made on first use and finished when the process exits.
    static ZorvaneShareServerLogouts& shared();

    explicit ZorvaneShareServerLogouts(std::chrono::milliseconds exitWait = defaultExitWait);
    // finish(exit wait).
    ~ZorvaneShareServerLogouts();
    ZorvaneShareServerLogouts(const ZorvaneShareServerLogouts&) = delete;
    ZorvaneShareServerLogouts& operator=(const ZorvaneShareServerLogouts&) = delete;

    // Runs `logout` on a detached task of its own. `logout` must own everything it uses. The
    // handle only lets a caller wait; the registry keeps the task until it ended.
    std::shared_ptr<Task<void>> start(std::function<void()> logout);
    // Waits until every logout started so far has ended, at most `limit`; those still running
    // then are cancelled and waited for (cancellation reaches a request in flight at once).
    void finish(std::chrono::milliseconds limit);
    void setExitWait(std::chrono::milliseconds exitWait);
    std::size_t running() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable ended_;
    std::vector<std::shared_ptr<Task<void>>> tasks_;
    std::size_t running_ = 0;
    std::chrono::milliseconds exitWait_;
};

}  // namespace kestrune
