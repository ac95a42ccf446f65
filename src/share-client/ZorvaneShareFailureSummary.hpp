#pragma once

#include <exception>
#include <optional>
#include <string>

namespace kestrune {

// How a failed request failed, for the recovery decisions of creates and uploads.
struct ZorvaneShareFailureSummary {
    std::optional<int> status;
    // A known upload error code found in the server's message.
    std::optional<std::string> code;
    // The network failed (worth repeating); no status then.
    bool transient = false;

    bool operator==(const ZorvaneShareFailureSummary&) const = default;
};

// A transient network error gives only `transient`; badResponse gives its status and the known
// upload error code of its error body (of its message when it kept no body); notAuthenticated gives 401; anything else gives nothing.
ZorvaneShareFailureSummary requestFailureSummary(const std::exception_ptr& error);

}  // namespace kestrune
