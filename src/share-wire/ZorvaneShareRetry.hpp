#pragma once

#include "platform/concurrency/CancellationError.hpp"
#include "platform/concurrency/Clock.hpp"
#include "platform/concurrency/TaskContext.hpp"

#include <algorithm>
#include <exception>
#include <type_traits>

namespace kestrune {

// The statuses worth asking again for: 408, 425, 429, 500, 502, 503 and 504.
bool isRetryableHTTPStatus(int status);

// Failures of the network itself that may pass: time-outs, name look-ups, refused or lost connections.
bool isTransientNetworkError(const std::exception_ptr& error);

// A transient network error, or a badResponse with a retryable status.
bool isRetryableShareError(const std::exception_ptr& error);

// The pause after failed attempt `failedAttempt` (counted from 1): min(0.75 s × 2^(k − 1), 8 s).
Duration retryDelay(int failedAttempt);

// Runs `operation` at most max(1, attempts) times. Cancellation ends it at once; a retryable
// failure is tried again after retryDelay on `clock` while attempts remain; any other failure,
// and the last one, is passed on unchanged.
template <class F>
auto withRetry(int attempts, Clock& clock, F&& operation) -> decltype(operation()) {
    const int budget = std::max(1, attempts);
    for (int attempt = 1;; ++attempt) {
        checkCancellation();
        try {
            return operation();
        } catch (const CancellationError&) {
            throw CancellationError();
        } catch (...) {
            if (attempt >= budget || !isRetryableShareError(std::current_exception())) throw;
        }
        sleepFor(retryDelay(attempt), clock);
    }
}

}  // namespace kestrune
