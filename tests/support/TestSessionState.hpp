#pragma once

#include "support/HttpsTestServer.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune::testing {

struct TestAccount {
    std::string id;
    std::string username;
};

struct TestSession {
    std::string cookieValue;
    std::string accountId;
    std::string csrfToken;  // empty until issued
};

// Server-side sign-in state for routes of the test server: accounts, sessions carried by the
// "__Host-zorvane_session" cookie (set, rotated, expired) and their CSRF tokens. Thread-safe;
// routes registered on the server share one instance.
class TestSessionState {
public:
    static constexpr std::string_view cookieName = "__Host-zorvane_session";

    void addAccount(TestAccount account);
    std::optional<TestAccount> account(const std::string& id) const;

    // Starts a session for the account and returns its cookie value.
    std::string signIn(const std::string& accountId);
    // The live session that the request's session cookie names.
    std::optional<TestSession> sessionFor(const TestRequest& request) const;
    std::optional<TestSession> session(const std::string& cookieValue) const;
    // Gives the session a new cookie value; the old one stops working. Returns the new value.
    std::string rotate(const std::string& cookieValue);
    // Ends a session (its cookie no longer works).
    void expire(const std::string& cookieValue);
    void expireAll();
    std::size_t liveSessions() const;

    // Issues a new CSRF token for the session and returns it.
    std::string issueCsrf(const std::string& cookieValue);
    // Whether the request's "X-CSRF-Token" is its session's current token; a queued rejection
    // answers false once regardless.
    bool acceptsCsrf(const TestRequest& request);
    void rejectNextCsrf(int times = 1);

    // Set-Cookie lines for the session cookie: setting a value, and removing it.
    static std::string setCookieLine(const std::string& value);
    static std::string expiredCookieLine();

private:
    mutable std::mutex mutex_;
    std::map<std::string, TestAccount> accounts_;
    std::map<std::string, TestSession> sessions_;
    int pendingCsrfRejections_ = 0;
};

}  // namespace kestrune::testing
