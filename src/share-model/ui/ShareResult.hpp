#pragma once

#include <exception>
#include <functional>
#include <optional>

namespace kestrune {

// A direct operation's outcome, delivered once on the main thread: a value, or the error
// (CancellationError when it was cancelled or its result went stale).
template <class T>
struct ShareResult {
    std::optional<T> value;
    std::exception_ptr error;
};
template <class T>
using ShareResultHandler = std::function<void(ShareResult<T>)>;

// An outcome without a value, delivered once on the main thread: null on success, else the error
// (CancellationError when the call was cancelled or its result went stale).
using ShareCompletion = std::function<void(std::exception_ptr)>;

}  // namespace kestrune
