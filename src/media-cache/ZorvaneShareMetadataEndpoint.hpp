#pragma once

#include "media-cache/ZorvaneMediaMetadata.hpp"
#include "platform/concurrency/Clock.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

class ZorvaneShareError;

// How the client reads the answers of the server's metadata endpoint, and how it waits while the
// server is busy. The request itself is the client's; everything it decides is here.
class ZorvaneShareMetadataEndpoint {
public:
    // What a failed request means: for 404 and 405 (a server without the endpoint) the caller
    // reads the original instead and gets true here; 429 throws busy(5) and 503 busy(2); any other
    // error is rethrown unchanged.
    static bool shouldFallBack(const ZorvaneShareError& error);

    // The record of an answer that arrived (status 200 to 399) for `itemID`. Throws
    // ZorvaneShareError::invalidResponse for a wrong status, envelope, version or item, and
    // ZorvaneShareMetadataEndpointError::busy while the server prepares the metadata.
    static ZorvaneMediaMetadata interpretAnswer(std::string_view itemID, int status,
                                                const std::optional<std::string>& retryAfterHeader,
                                                std::string_view body);

    // A "Retry-After" value in whole seconds: an optional sign and decimal digits only, within
    // 64 bits. Dates and anything else give nullopt.
    static std::optional<std::int64_t> retryAfterSeconds(std::string_view header);

    // Runs `attempt` until it ends other than busy. After each busy answer it sleeps the
    // announced seconds clamped to 1…6 on `clock`; once the pauses would reach 25 s in all it
    // throws the last busy answer instead. Cancellation during a pause throws CancellationError.
    static ZorvaneMediaMetadata waitingWhileBusy(Clock& clock, const std::function<ZorvaneMediaMetadata()>& attempt);

    static constexpr std::int64_t kMinimumBusySeconds = 1;
    static constexpr std::int64_t kMaximumBusySeconds = 3600;
    static constexpr std::int64_t kMaximumPauseSeconds = 6;
    static constexpr std::int64_t kPauseLimitSeconds = 25;
};

}  // namespace kestrune
