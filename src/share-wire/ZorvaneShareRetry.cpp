/*
 * Sorts failures into those worth another attempt and those that are final, and computes the pause
 * between attempts. withRetry() asks isRetryableShareError() first and then waits for
 * retryDelay(). The exceptions arrive as exception_ptr, so each check rethrows and catches by
 * type, and a type it does not know counts as final.
 */
#include "share-wire/ZorvaneShareRetry.hpp"

#include "platform/net/HttpTransportError.hpp"
#include "share-wire/ZorvaneShareError.hpp"

#include <array>
#include <cmath>

namespace kestrune {

bool isRetryableHTTPStatus(int status) {
    static constexpr std::array<int, 7> retryable{408, 425, 429, 500, 502, 503, 504};
    return std::find(retryable.begin(), retryable.end(), status) != retryable.end();
}

bool isTransientNetworkError(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const HttpTransportError& transport) {
        using Kind = HttpTransportError::Kind;
        switch (transport.kind()) {
            case Kind::timedOut:
            case Kind::cannotFindHost:
            case Kind::cannotConnect:
            case Kind::connectionLost:
                return true;
            default:
                return false;
        }
    } catch (...) {
        return false;
    }
}

bool isRetryableShareError(const std::exception_ptr& error) {
    if (isTransientNetworkError(error)) return true;
    try {
        std::rethrow_exception(error);
    } catch (const ZorvaneShareError& share) {
        return share.kind() == ZorvaneShareError::Kind::badResponse && isRetryableHTTPStatus(share.status());
    } catch (...) {
        return false;
    }
}

Duration retryDelay(int failedAttempt) {
    using namespace std::chrono;
    // Attempts 1 to 4 wait 0.75, 1.5, 3 and 6 s; attempt 5 would wait 12 s and is held to 8. The
    // clamp keeps the shift small however high the count goes.
    const int exponent = std::clamp(failedAttempt - 1, 0, 8);
    const auto delay = milliseconds(750) * (1 << exponent);
    return std::min<Duration>(delay, seconds(8));
}

}  // namespace kestrune
