/*
 * Builds the errors of passkey work, each pairing a kind with a ready-made sentence for the user.
 * The static factories are the way in, as the constructor is private: each hands over its kind
 * and, for some, a payload, and the constructor has describe() compose the sentence once. The
 * accessors and what() then only give out stored text.
 */
#include "sign-in/ZorvanePasskeyError.hpp"

#include <utility>

namespace kestrune {

namespace {

// The payload reaches the sentence only for invalidResponse, server and a non-empty notHandled;
// the other kinds ignore it. A server error with "HTTP 503" reads "Passkey request failed: HTTP
// 503".
std::string describe(ZorvanePasskeyError::Kind kind, const std::string& message) {
    using Kind = ZorvanePasskeyError::Kind;
    switch (kind) {
        case Kind::invalidResponse:
            return "The passkey response was invalid: " + message;
        case Kind::server:
            return "Passkey request failed: " + message;
        case Kind::unsupported:
            return "This system or browser does not support passkeys.";
        case Kind::cancelled:
            return "Passkey sign-in was cancelled.";
        case Kind::notHandled:
            return message.empty() ? "The passkey request was not handled. Try again." : message;
        case Kind::notPasskey:
            return "The selected credential was not a passkey. A fingerprint or password that unlocks the system is not a passkey.";
        case Kind::noSessionCookie:
            return "The server verified the passkey but did not issue a session.";
    }
    return {};
}

}  // namespace

// describe() must read the member message_, because the parameter has been moved from by then.
// That works because members are initialised in the order they are declared, so description_ has
// to stay last.
ZorvanePasskeyError::ZorvanePasskeyError(Kind kind, std::string message)
    : kind_(kind), message_(std::move(message)), description_(describe(kind_, message_)) {}

ZorvanePasskeyError ZorvanePasskeyError::invalidResponse(std::string message) {
    return ZorvanePasskeyError(Kind::invalidResponse, std::move(message));
}
ZorvanePasskeyError ZorvanePasskeyError::server(std::string message) {
    return ZorvanePasskeyError(Kind::server, std::move(message));
}
ZorvanePasskeyError ZorvanePasskeyError::unsupported() { return ZorvanePasskeyError(Kind::unsupported, {}); }
ZorvanePasskeyError ZorvanePasskeyError::cancelled() { return ZorvanePasskeyError(Kind::cancelled, {}); }
ZorvanePasskeyError ZorvanePasskeyError::notHandled() { return ZorvanePasskeyError(Kind::notHandled, {}); }
ZorvanePasskeyError ZorvanePasskeyError::browserNotOpened() {
    return ZorvanePasskeyError(Kind::notHandled,
                               "The web browser could not be opened for the passkey sign-in. Set a default browser, "
                               "or use your password instead.");
}
ZorvanePasskeyError ZorvanePasskeyError::notPasskey() { return ZorvanePasskeyError(Kind::notPasskey, {}); }
ZorvanePasskeyError ZorvanePasskeyError::noSessionCookie() { return ZorvanePasskeyError(Kind::noSessionCookie, {}); }

}  // namespace kestrune
