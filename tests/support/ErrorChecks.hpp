#pragma once

#include "platform/concurrency/CancellationError.hpp"

#include <exception>
#include <optional>

namespace kestrune::testing {

// The kind an `Error` carries; nothing for no error or an error of another type.
template <class Error>
std::optional<typename Error::Kind> thrownKind(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const Error& failure) {
        return failure.kind();
    } catch (...) {
    }
    return std::nullopt;
}

// Whether `error` is a cancellation; false for no error.
inline bool isCancellation(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
    }
    return false;
}

}  // namespace kestrune::testing
