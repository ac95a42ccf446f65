/*
 * Turns a caught error into user text and tells a stop from a failure. The exception_ptr overloads
 * rethrow what they hold to regain a typed reference, then pass it to the overloads that inspect
 * it with dynamic_cast.
 */
#include "vessa/VessaErrors.hpp"

#include "archive/KestruneError.hpp"
#include "platform/concurrency/CancellationError.hpp"
#include "platform/files/RegularFileCopy.hpp"

#include <filesystem>

namespace kestrune {

std::string localizedDescription(const std::exception& error) {
    // The workspace's own error types answer what() with their user text; only the standard
    // file error carries a technical one.
    if (const auto* file = dynamic_cast<const std::filesystem::filesystem_error*>(&error)) {
        return fileErrorDescription(*file);
    }
    return error.what();
}

std::string localizedDescription(const std::exception_ptr& error) {
    try {
        // The pointer must hold an exception: rethrowing a null one is undefined behaviour.
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return localizedDescription(caught);
    } catch (...) {
        return "An unknown error occurred.";
    }
}

bool isCancellation(const std::exception& error) {
    if (dynamic_cast<const CancellationError*>(&error) != nullptr) return true;
    const auto* kestrune = dynamic_cast<const KestruneError*>(&error);
    return kestrune != nullptr && kestrune->errorCase() == KestruneError::Case::operationCancelled;
}

bool isCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return isCancellation(caught);
    } catch (...) {
        // A thrown value that is not a std::exception offers no type to test here, so it counts as
        // a failure.
        return false;
    }
}

}  // namespace kestrune
