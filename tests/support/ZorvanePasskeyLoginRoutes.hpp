#pragma once

#include "support/ZorvaneTestServer.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::testing {

// Passkey sign-in on the test server, both ways, with the state a real server keeps:
//   GET  /auth/passkey                      the browser's passkey page (PKCE, S256)
//   POST /api/auth/app/passkey/exchange     a one-time code and its verifier for a session
//   POST /api/auth/passkey/login/begin      opens a login ceremony, sets "__Host-zorvane_webauthn"
//   POST /api/auth/passkey/login/finish     checks and uses up the ceremony, signs the account in
// The page stands in for a user who completed WebAuthn in the browser: for the account the test
// approved it issues a code bound to the challenge, the redirect URI, the account and an expiry,
// and redirects to redirect_uri?code=…&state=…; without approval it shows a page that never
// redirects (the user is still at the browser). Every code and ceremony is used up by its first
// use, whatever the outcome. Signatures are not verified: the client only carries the bytes.
class ZorvanePasskeyLoginRoutes {
public:
    static constexpr std::string_view redirectURI = "zorvane.kestrune:/auth/passkey";
    static constexpr std::string_view ceremonyCookieName = "__Host-zorvane_webauthn";

    struct Exchange {
        std::string code;
        std::string codeVerifier;
        bool hadCookie = false;
        // The session cookie value it created, empty when refused.
        std::string sessionValue;
    };

    explicit ZorvanePasskeyLoginRoutes(ZorvaneTestServer& server);

    // --- Fixtures ---
    // The browser user who completes the passkey page; empty for nobody (the page just waits).
    void approve(const std::string& accountID);
    // A passkey credential (its base64url id) that signs `accountID` in at the login finish.
    void addCredential(const std::string& credentialID, const std::string& accountID);
    // The Set-Cookie line a successful exchange or login finish answers with for a new session's
    // value (by default host-only, Path=/, Secure, HttpOnly).
    void setSessionCookieLine(std::function<std::string(const std::string& value)> line);
    // How long a code stays valid.
    void setCodeLifetime(std::chrono::seconds lifetime);

    // --- What the server received and kept ---
    // The code_challenge of every code issued, by code.
    std::map<std::string, std::string> issuedChallenges() const;
    std::vector<Exchange> exchanges() const;
    // The challenge of an open login ceremony, or empty.
    std::string loginChallenge(const std::string& ceremonyID) const;
    // The ceremony cookie value handed out with a ceremony.
    std::string ceremonyCookieValue(const std::string& ceremonyID) const;
    std::size_t openLoginCeremonies() const;
    // Session cookie values the login finish created.
    std::vector<std::string> loginSessions() const;

private:
    struct Code {
        std::string challenge;
        std::string redirectURI;
        std::string accountID;
        std::chrono::steady_clock::time_point expiry;
    };
    struct Ceremony {
        std::string challenge;
        std::string cookieValue;
    };
    void page(const TestRequest& request, TestResponse& response);
    void exchange(const TestRequest& request, TestResponse& response);
    void begin(const TestRequest& request, TestResponse& response);
    void finish(const TestRequest& request, TestResponse& response);

    ZorvaneTestServer& server_;
    const std::string origin_;
    const std::string rpID_;
    mutable std::mutex mutex_;
    std::string sessionCookieLineLocked(const std::string& value) const;

    std::string approved_;
    std::function<std::string(const std::string&)> sessionCookieLine_;
    std::chrono::seconds codeLifetime_{120};
    std::map<std::string, Code> codes_;
    std::map<std::string, std::string> issued_;
    std::vector<Exchange> exchanges_;
    std::map<std::string, std::string> credentials_;
    std::map<std::string, Ceremony> ceremonies_;
    std::map<std::string, std::string> ceremonyCookies_;
    std::vector<std::string> loginSessions_;
    // Last, so that it goes first (see RouteMount).
    RouteMount mount_;
};

}  // namespace kestrune::testing
