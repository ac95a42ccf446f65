#pragma once

#include "platform/net/HttpCookie.hpp"
#include "platform/net/HttpSession.hpp"
#include "platform/net/Url.hpp"
#include "sign-in/SystemBrowser.hpp"
#include "sign-in/WebPasskeyCallbackRouter.hpp"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace kestrune {

// Passkey sign-in through the system browser, where the server runs the WebAuthn ceremony itself
// (the embedded web view cannot). The browser opens the server's passkey page with a fresh state
// and an S256 challenge (PKCE); the page ends at "zorvane.kestrune:/auth/passkey?code=…&state=…",
// which the desktop hands back to the application and the callback router to this client. The code
// is then exchanged, with its verifier, for the session cookie. The client stores nothing; the
// caller adopts the cookie.
//
// One attempt is open at a time: a new signIn() ends the previous one with `cancelled`. signIn()
// blocks its caller (a task); the other members may be called from any thread.
class ZorvaneWebPasskeyLoginClient {
public:
    static constexpr std::string_view redirectURI = "zorvane.kestrune:/auth/passkey";
    static constexpr std::string_view callbackScheme = "zorvane.kestrune";
    static constexpr std::string_view callbackPath = "/auth/passkey";
    static constexpr std::size_t tokenBytes = 32;
    static constexpr std::size_t maxCodeBytes = 512;

    // `origin` is the service's origin; `sessionConfiguration` gives the exchange's TLS trust and
    // name resolution (its cookie and time-out settings are replaced).
    ZorvaneWebPasskeyLoginClient(Url origin, SystemBrowser& browser, HttpSessionConfiguration sessionConfiguration = {},
                                 WebPasskeyCallbackRouter& router = WebPasskeyCallbackRouter::shared());
    // Ends the open attempt, if any, with `cancelled`.
    ~ZorvaneWebPasskeyLoginClient();
    ZorvaneWebPasskeyLoginClient(const ZorvaneWebPasskeyLoginClient&) = delete;
    ZorvaneWebPasskeyLoginClient& operator=(const ZorvaneWebPasskeyLoginClient&) = delete;

    const Url& origin() const;

    // The whole sign-in; returns the checked session cookie. Throws ZorvanePasskeyError: cancelled
    // when the attempt was ended (a newer signIn(), cancelActiveAttempt(), the calling task's
    // cancellation), notHandled (browserNotOpened) when no browser took the page or the browser
    // reported afterwards that it could not show it, invalidResponse or server for a bad
    // callback or answer, noSessionCookie. The exchange's transport errors (HttpTransportError,
    // CancellationError) pass unchanged.
    HttpCookie signIn();

    // Ends the open attempt with `cancelled`; nothing when none is open. Also what the user's
    // "Stop waiting" does: closing the browser's tab gives the application no signal.
    void cancelActiveAttempt();
    bool hasActiveAttempt() const;

    // The code of a callback URL for the attempt with `expectedState`. Throws
    // invalidResponse("unexpected passkey callback") for another scheme, any authority, another
    // path, a fragment or text that does not split; invalidResponse("passkey callback validation
    // failed") unless the query is exactly one "code" of 1 to 512 bytes and one "state" equal to
    // `expectedState`.
    static std::string validateCallback(std::string_view url, std::string_view expectedState);

    // `byteCount` secure random bytes as base64url.
    static std::string makeRandomToken(std::size_t byteCount);
    // base64url(SHA-256(verifier)), the S256 method.
    static std::string codeChallenge(std::string_view verifier);
    // Equal texts, compared in time that depends only on their lengths.
    static bool constantTimeEquals(std::string_view a, std::string_view b);
    // origin/auth/passkey?state=…&code_challenge=…&code_challenge_method=S256&redirect_uri=…
    static Url passkeyPageURL(const Url& origin, std::string_view state, std::string_view challenge);

private:
    struct Core;
    std::shared_ptr<Core> core_;
};

}  // namespace kestrune
