#pragma once

#include <exception>

namespace kestrune {

// Thrown when the running task was asked to stop. Never wrapped, retried or shown as a failure.
class CancellationError : public std::exception {
public:
    const char* what() const noexcept override { return "The operation was cancelled."; }
};

// Whether `error` is a CancellationError: the answer a caller gets when its request went stale.
inline bool isCancellationError(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace kestrune
