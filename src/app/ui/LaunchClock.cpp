/*
 * Measures elapsed time from a function-local origin, which the first caller fixes for the whole
 * process.
 */
#include "app/ui/LaunchClock.hpp"

#include <chrono>

namespace kestrune {

double secondsSinceLaunch() {
    using Clock = std::chrono::steady_clock;
    static const Clock::time_point origin = Clock::now();  // set once, thread-safe
    return std::chrono::duration<double>(Clock::now() - origin).count();
}

}  // namespace kestrune
