/*
 * Builds the exception for an attempt that ended without success, through four factories that fill
 * just the fields their kind uses and leave 0, empty or nullopt in the rest. The constructor
 * composes the description once, so what() only hands out a pointer into a stored string and
 * builds nothing that could throw.
 */
#include "transfers/ZorvaneOriginalDownloadError.hpp"

namespace kestrune {

ZorvaneOriginalDownloadError::ZorvaneOriginalDownloadError(Kind kind, int status, std::string message,
                                                           std::optional<Plan> plan)
    : kind_(kind), status_(status), message_(std::move(message)), plan_(std::move(plan)) {
    // Reads the members, because `message` and `plan` have already been moved from. retry(503)
    // gives "original download answered HTTP 503; retry".
    switch (kind_) {
        case Kind::retry:
            description_ = "original download answered HTTP " + std::to_string(status_) + "; retry";
            break;
        case Kind::restart:
            description_ = "original download must restart from the first byte";
            break;
        case Kind::fail:
            description_ = "original download failed with HTTP " + std::to_string(status_) + ": " + message_;
            break;
        case Kind::interrupted:
            description_ = "original download was interrupted";
            break;
    }
}

ZorvaneOriginalDownloadError ZorvaneOriginalDownloadError::retry(int status) {
    return ZorvaneOriginalDownloadError(Kind::retry, status, {}, std::nullopt);
}

ZorvaneOriginalDownloadError ZorvaneOriginalDownloadError::restart(std::optional<Plan> plan) {
    // An absent plan means the attempt started without one.
    return ZorvaneOriginalDownloadError(Kind::restart, 0, {}, std::move(plan));
}

ZorvaneOriginalDownloadError ZorvaneOriginalDownloadError::fail(int status, std::string message) {
    return ZorvaneOriginalDownloadError(Kind::fail, status, std::move(message), std::nullopt);
}

ZorvaneOriginalDownloadError ZorvaneOriginalDownloadError::interrupted(Plan plan) {
    return ZorvaneOriginalDownloadError(Kind::interrupted, 0, {}, std::move(plan));
}

}  // namespace kestrune
