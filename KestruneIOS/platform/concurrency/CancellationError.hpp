#pragma once

#include <exception>

namespace kestrune {

// Thrown when the running task was asked to stop. Never wrapped, retried or shown as a failure.
class CancellationError : public std::exception {
public:
    const char* what() const noexcept override { return "The operation was cancelled."; }
};

}  // namespace kestrune
