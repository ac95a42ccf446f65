#pragma once

#include <exception>
#include <string>

namespace kestrune {

// The error of all passkey work. Callers branch on kind() (cancelled above all: the user backed
// out and no error is shown); errorDescription() is the sentence shown to the user, what() the same.
class ZorvanePasskeyError : public std::exception {
public:
    enum class Kind {
        invalidResponse,
        server,
        unsupported,
        cancelled,
        notHandled,
        notPasskey,
        noSessionCookie,
    };

    // An answer that cannot be used (undecodable, another origin, not base64url, no cookie...).
    static ZorvanePasskeyError invalidResponse(std::string message);
    // The server refused (its error code or "HTTP " and the status), or the platform failed.
    static ZorvanePasskeyError server(std::string message);
    static ZorvanePasskeyError unsupported();
    static ZorvanePasskeyError cancelled();
    static ZorvanePasskeyError notHandled();
    // notHandled where the browser that runs the passkey page could not be opened.
    static ZorvanePasskeyError browserNotOpened();
    static ZorvanePasskeyError notPasskey();
    static ZorvanePasskeyError noSessionCookie();

    Kind kind() const { return kind_; }
    // The payload of invalidResponse and server, and why a request was not handled when that is
    // known; empty otherwise.
    const std::string& message() const { return message_; }

    const std::string& errorDescription() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    ZorvanePasskeyError(Kind kind, std::string message);

    Kind kind_;
    std::string message_;
    std::string description_;
};

}  // namespace kestrune
