#pragma once

#include <exception>
#include <string>

namespace kestrune {

// The text a view shows for an error of the workspace's work: each error type's own user text,
// the system's sentence for a file error.
std::string localizedDescription(const std::exception& error);
std::string localizedDescription(const std::exception_ptr& error);

// A stop rather than a failure: CancellationError and KestruneError operationCancelled.
bool isCancellation(const std::exception& error);
bool isCancellation(const std::exception_ptr& error);

}  // namespace kestrune
