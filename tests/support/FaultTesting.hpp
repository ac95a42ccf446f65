#pragma once

// Test helpers for faults: hang guards for calls that must not block on special files,
// a file-size limit that makes writes fail the way a full disk does, and running a call as a
// cancelled task.

#include "platform/concurrency/TaskContext.hpp"

#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <future>
#include <memory>
#include <stop_token>
#include <thread>

namespace kestrune::testing {

// Runs `body` on its own thread; false when it has not ended by the deadline (a hang guard,
// not a timing check). A thread that hangs is left behind; the test fails anyway.
inline bool finishesWithin(std::function<void()> body, std::chrono::seconds deadline = std::chrono::seconds(20)) {
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    std::thread([body = std::move(body), done] {
        try {
            body();
        } catch (...) {
        }
        done->set_value();
    }).detach();
    return finished.wait_for(deadline) == std::future_status::ready;
}

// While it lives, writes past `bytes` fail with EFBIG as on a full disk (SIGXFSZ is ignored).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = SIG_DFL;
};

// Runs `body` as a task whose stop was already requested.
template <class F>
decltype(auto) asCancelledTask(F&& body) {
    std::stop_source source;
    source.request_stop();
    return withStopToken(source.get_token(), std::forward<F>(body));
}

}  // namespace kestrune::testing
