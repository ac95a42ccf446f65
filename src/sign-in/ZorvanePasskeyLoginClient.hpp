#pragma once

#include "platform/net/HttpCookie.hpp"
#include "platform/net/HttpSession.hpp"
#include "platform/net/Url.hpp"
#include "sign-in/ZorvanePasskeyAssertionCredential.hpp"
#include "sign-in/ZorvanePasskeyCeremonyResponse.hpp"
#include "sign-in/ZorvanePasskeyRequestOptions.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// The server's two-step passkey login for an authenticator inside the application: begin fetches
// the WebAuthn options and a ceremony cookie, finish sends the signed assertion with that cookie
// and gets the account's session cookie. Independent of the signed-in sharing client: its own
// session keeps no cookies, and both cookies are handled here by hand. Requests block their caller.
class ZorvanePasskeyLoginClient {
public:
    static constexpr std::string_view ceremonyCookieName = "__Host-zorvane_webauthn";

    // `sessionConfiguration` gives TLS trust and name resolution; cookies and time-outs are set here.
    explicit ZorvanePasskeyLoginClient(Url origin, HttpSessionConfiguration sessionConfiguration = {});

    const Url& origin() const { return origin_; }

    // Throws ZorvanePasskeyError (invalidResponse, server) or the transport's error unchanged.
    ZorvanePasskeyCeremonyResponse<ZorvanePasskeyRequestOptions> beginLogin();
    // Uses up the ceremony cookie of the last begin, whatever the outcome. Throws
    // invalidResponse("missing ceremony cookie") without sending when there is none;
    // noSessionCookie; invalidResponse("session cookie origin is invalid").
    HttpCookie finishLogin(const std::string& ceremonyID, const ZorvanePasskeyAssertionCredential& credential);

private:
    HttpRequest jsonRequest(std::string_view lastSegment) const;

    const Url origin_;
    HttpSession session_;
    std::mutex mutex_;
    std::optional<HttpCookie> ceremonyCookie_;
};

}  // namespace kestrune
