/*
 * Runs a callable on a thread of its own and, if it overruns, frees it by opening writers on the
 * given FIFOs until it ends.
 */
#include "support/FifoHangGuard.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <exception>
#include <future>
#include <thread>

namespace kestrune::testing {

void runUnblockingFifos(const std::vector<std::filesystem::path>& fifos, const std::function<void()>& body) {
    std::packaged_task<void()> task(body);
    std::future<void> done = task.get_future();
    std::thread runner(std::move(task));
    if (done.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
        ADD_FAILURE() << "blocked on a FIFO";
        while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
            for (const auto& fifo : fifos) {
                // Succeeds only while a reader waits in open(); closing at once gives it end of file.
                const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) ::close(fd);
            }
        }
    }
    // The task has ended by now, so the join is short; get() then rethrows the exception that
    // packaged_task stored in the future.
    runner.join();
    done.get();
}

}  // namespace kestrune::testing
