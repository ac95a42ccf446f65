/*
 * Builds the error values of the sharing side. The constructor is private, so errors are made
 * through the static factories; each fixes the kind and passes status 0, except badResponse, which
 * takes the HTTP status. The constructor composes the user's sentence once through describe(), so
 * errorDescription() and what() return stored text. The kept error body is set separately and
 * never enters that sentence.
 */
#include "share-wire/ZorvaneShareError.hpp"

#include <utility>

namespace kestrune {

namespace {

std::string describe(ZorvaneShareError::Kind kind, int status, const std::string& text) {
    using Kind = ZorvaneShareError::Kind;
    // There is no default case, so a compiler that checks enum switches can point out a new kind
    // that has no wording here.
    switch (kind) {
        case Kind::badResponse:
            return "Zorvane Share returned HTTP " + std::to_string(status) + ": " + text;
        case Kind::invalidResponse:
            return "Zorvane Share response is invalid: " + text;
        case Kind::integrity:
            return "Integrity check failed: " + text;
        // These four kinds show the caller's text as it is, without a prefix, so it must already
        // read as a full sentence.
        case Kind::server:
        case Kind::outcomeUnknown:
        case Kind::uploadPending:
        case Kind::sourceUnavailable:
            return text;
        case Kind::notAuthenticated:
            return "Zorvane Share session is not signed in.";
        case Kind::csrfMissing:
            return "Zorvane Share did not expose a CSRF token for this session.";
        case Kind::unsupportedFile:
            return "The selected item is not a regular file.";
    }
    return text;
}

}  // namespace

// Members are initialised in declaration order: text_ has to stay declared before description_,
// because describe() reads the member after the parameter has been moved from.
ZorvaneShareError::ZorvaneShareError(Kind kind, int status, std::string text)
    : kind_(kind), status_(status), text_(std::move(text)), description_(describe(kind_, status_, text_)) {}

ZorvaneShareError ZorvaneShareError::badResponse(int status, std::string message, std::string errorBody) {
    ZorvaneShareError error(Kind::badResponse, status, std::move(message));
    // A body of 70,000 bytes is cut to its first 65,536; the cut counts bytes, so it can fall
    // inside a UTF-8 character.
    if (errorBody.size() > maxErrorBodyBytes) errorBody.resize(maxErrorBodyBytes);
    error.errorBody_ = std::move(errorBody);
    return error;
}
ZorvaneShareError ZorvaneShareError::invalidResponse(std::string text) {
    return ZorvaneShareError(Kind::invalidResponse, 0, std::move(text));
}
ZorvaneShareError ZorvaneShareError::server(std::string text) {
    return ZorvaneShareError(Kind::server, 0, std::move(text));
}
ZorvaneShareError ZorvaneShareError::integrity(std::string text) {
    return ZorvaneShareError(Kind::integrity, 0, std::move(text));
}
ZorvaneShareError ZorvaneShareError::outcomeUnknown(std::string text) {
    return ZorvaneShareError(Kind::outcomeUnknown, 0, std::move(text));
}
ZorvaneShareError ZorvaneShareError::uploadPending(std::string text) {
    return ZorvaneShareError(Kind::uploadPending, 0, std::move(text));
}
ZorvaneShareError ZorvaneShareError::sourceUnavailable(std::string text) {
    return ZorvaneShareError(Kind::sourceUnavailable, 0, std::move(text));
}
ZorvaneShareError ZorvaneShareError::notAuthenticated() { return ZorvaneShareError(Kind::notAuthenticated, 0, {}); }
ZorvaneShareError ZorvaneShareError::csrfMissing() { return ZorvaneShareError(Kind::csrfMissing, 0, {}); }
ZorvaneShareError ZorvaneShareError::unsupportedFile() { return ZorvaneShareError(Kind::unsupportedFile, 0, {}); }

}  // namespace kestrune
