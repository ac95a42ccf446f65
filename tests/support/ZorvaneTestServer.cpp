/*
 * Plays the signed-in side of the server: sessions, their cookie values and CSRF tokens, and the
 * account routes built on them. Wrapped routes pass through admit, which finds the session by its
 * cookie, checks the CSRF token where asked, rotates the cookie if a test requested it, and hands
 * the handler a copy of the session. The live state sits in a map from cookie value to a shared
 * session state, guarded by one mutex. Methods ending in Locked, and answerSignedOut, expect the
 * caller to hold that mutex.
 */
#include "support/ZorvaneTestServer.hpp"

#include "platform/crypto/SecureRandom.hpp"
#include "platform/crypto/Sha256.hpp"

namespace kestrune::testing {

// Shared by all cookie values of one session, so ending the session or changing its CSRF token
// through one value takes effect for the others.
struct ZorvaneTestServer::SessionState {
    Session session;
    bool rotatePending = false;
};

namespace {

// Sixteen random bytes give 32 hex digits.
std::string randomToken() { return hexLower(secureRandomBytes(16)); }

// There is no Domain attribute, so the cookie belongs to the answering host alone.
std::string setCookieLine(const std::string& value) {
    return std::string(ZorvaneTestServer::sessionCookieName) + "=" + value + "; Path=/; Secure; HttpOnly; SameSite=Lax";
}

// Max-Age=0 makes the client drop the cookie. Name and path have to match those of the cookie that
// was set, or the old one would stay.
std::string expiredCookieLine() {
    return std::string(ZorvaneTestServer::sessionCookieName) + "=; Path=/; Secure; HttpOnly; Max-Age=0";
}

}  // namespace

// The body of a destructor runs before the members are destroyed, so the server stops while the
// maps and the mutex its handlers use still exist.
ZorvaneTestServer::~ZorvaneTestServer() { server_.stop(); }

ZorvaneTestServer::ZorvaneTestServer() {
    // The pattern takes the path with or without the trailing slash. Signed-out requests are sent
    // here when redirectToLogin is chosen.
    server_.route("GET", "/login/?", [](const TestRequest&, TestResponse& response) {
        response.setText("<html><body>Sign in</body></html>", "text/html");
    });
    authenticatedRoute("GET", "/api/me", [this](const Session& session, const TestRequest&, TestResponse& response) {
        // The handler can lock because admit released the mutex when it returned; the session it
        // gets is a copy.
        std::lock_guard lock(mutex_);
        const auto name = usernames_.find(session.accountID);
        // The CSRF token is handed out here, so a client whose token was replaced can fetch the
        // new one with a plain GET.
        response.setJson({{"id", session.accountID},
                          {"username", name == usernames_.end() ? std::string() : name->second},
                          {"csrf", session.csrfToken}});
    });
    authenticatedRoute("GET", "/api/spaces",
                       [this](const Session& session, const TestRequest&, TestResponse& response) {
                           std::lock_guard lock(mutex_);
                           const auto found = spaces_.find(session.accountID);
                           // The default gallery applies only when the test set nothing for the
                           // account. An empty array given to setSpaces is sent as empty.
                           const nlohmann::json spaces =
                               found != spaces_.end()
                                   ? found->second
                                   : nlohmann::json::array(
                                         {{{"id", "space-1"}, {"name", "Photos"}, {"kind", "gallery"}, {"role", "owner"}}});
                           response.setJson({{"spaces", spaces}});
                       });
    mutatingRoute("POST", "/api/auth/logout", [this](const Session& session, const TestRequest&, TestResponse& response) {
        std::lock_guard lock(mutex_);
        // The session passed in is a copy, so the end has to be marked on the stored state. The
        // entries stay in the map, and session() can still report them as ended.
        for (const auto& value : session.values) {
            if (auto found = sessions_.find(value); found != sessions_.end()) found->second->session.ended = true;
        }
        response.setJson({{"ok", true}});
        response.setCookie(expiredCookieLine());
    });
}

ZorvaneShareSettings ZorvaneTestServer::settings() const {
    return ZorvaneShareSettings::make(server_.origin().toString(), std::string(HttpsTestServer::mediaHost), "the test server");
}

void ZorvaneTestServer::addAccount(const std::string& accountID, const std::string& username) {
    std::lock_guard lock(mutex_);
    usernames_[accountID] = username;
}

// The caller must hold mutex_. Older values keep pointing at the same state, so they remain
// accepted after a rotation, and the newest is always the last in the list. The counter keeps
// values distinct and shows their order, as in "s2-" followed by the random part.
std::string ZorvaneTestServer::newValueLocked(const std::shared_ptr<SessionState>& state) {
    std::string value = "s" + std::to_string(++counter_) + "-" + randomToken();
    state->session.values.push_back(value);
    sessions_[value] = state;
    return value;
}

// Each call opens a session of its own, even for an account that already has one. The account need
// not have been added; its username is then reported as empty.
std::string ZorvaneTestServer::signIn(const std::string& accountID) {
    std::lock_guard lock(mutex_);
    auto state = std::make_shared<SessionState>();
    state->session.accountID = accountID;
    state->session.csrfToken = randomToken();
    return newValueLocked(state);
}

// Builds the cookie as a client would hold it after receiving setCookieLine: host-only, secure,
// HTTP-only and Lax. The value is not looked up, so an unknown one works too.
HttpCookie ZorvaneTestServer::sessionCookie(const std::string& value) const {
    HttpCookie cookie;
    cookie.name = std::string(sessionCookieName);
    cookie.value = value;
    cookie.domain = server_.origin().host();
    cookie.hostOnly = true;
    cookie.secure = true;
    cookie.httpOnly = true;
    cookie.sameSite = "Lax";
    cookie.created = Date::now();
    return cookie;
}

// Any value of the session will do, but an unknown one throws std::out_of_range.
void ZorvaneTestServer::rotateOnNextAnswer(const std::string& value) {
    std::lock_guard lock(mutex_);
    sessions_.at(value)->rotatePending = true;
}

void ZorvaneTestServer::expireSession(const std::string& value) {
    std::lock_guard lock(mutex_);
    sessions_.at(value)->session.ended = true;
}

// Replaces what is left of an earlier count instead of adding to it. Only requests with a live
// session on a CSRF-checked route use it up.
void ZorvaneTestServer::rejectNextCsrfChecks(std::size_t count) {
    std::lock_guard lock(mutex_);
    csrfRejections_ = count;
}

void ZorvaneTestServer::setSignedOutAnswer(SignedOutAnswer answer) {
    std::lock_guard lock(mutex_);
    signedOutAnswer_ = answer;
}

void ZorvaneTestServer::setSpaces(const std::string& accountID, nlohmann::json spaces) {
    std::lock_guard lock(mutex_);
    spaces_[accountID] = std::move(spaces);
}

// Gives a snapshot that later changes do not reach. An ended session is still returned, so callers
// that care must look at its ended flag, as isActive does.
std::optional<ZorvaneTestServer::Session> ZorvaneTestServer::session(const std::string& value) const {
    std::lock_guard lock(mutex_);
    const auto found = sessions_.find(value);
    if (found == sessions_.end()) return std::nullopt;
    return found->second->session;
}

bool ZorvaneTestServer::isActive(const std::string& value) const {
    const auto found = session(value);
    return found && !found->ended;
}

// Accepts an old value as well as the current one. An unknown value throws
// std::bad_optional_access; a known session has at least the value from signIn, so back() has
// something to return.
std::string ZorvaneTestServer::currentValue(const std::string& anyValue) const {
    return session(anyValue).value().values.back();
}

std::string ZorvaneTestServer::csrfToken(const std::string& value) const { return session(value).value().csrfToken; }

// A missing cookie, an unknown value and an ended session all give null, so the client gets the
// same signed-out answer for each.
std::shared_ptr<ZorvaneTestServer::SessionState> ZorvaneTestServer::findLocked(const TestRequest& request) const {
    const auto value = request.cookie(sessionCookieName);
    if (!value) return nullptr;
    const auto found = sessions_.find(*value);
    if (found == sessions_.end() || found->second->session.ended) return nullptr;
    return found->second;
}

void ZorvaneTestServer::answerSignedOut(TestResponse& response) const {
    if (signedOutAnswer_ == SignedOutAnswer::redirectToLogin) {
        response.redirect("/login");
    } else {
        response.setJson({{"detail", {{"code", "not_authenticated"}, {"message", "Sign in to continue."}}}}, 401);
    }
}

// Either returns the session or has already written the refusal, in which case the handler must
// not run. Rotation comes last, so a request that fails the CSRF check leaves it pending for the
// next one.
std::optional<ZorvaneTestServer::Session> ZorvaneTestServer::admit(const TestRequest& request, TestResponse& response,
                                                                     bool checkCsrf) {
    std::lock_guard lock(mutex_);
    const auto state = findLocked(request);
    if (!state) {
        answerSignedOut(response);
        return std::nullopt;
    }
    if (checkCsrf) {
        if (csrfRejections_ > 0) {
            --csrfRejections_;
            // The token changes along with the forced refusal, so repeating the request with the
            // old token fails the ordinary check below. With a count of 1, a client gets through
            // by fetching the new token and trying once more.
            state->session.csrfToken = randomToken();
            response.setJson({{"detail", {{"code", "csrf_failed"}, {"message", "CSRF token is invalid."}}}}, 403);
            return std::nullopt;
        }
        if (request.headers.value("X-CSRF-Token") != state->session.csrfToken) {
            response.setJson({{"detail", {{"code", "csrf_failed"}, {"message", "CSRF token is invalid."}}}}, 403);
            return std::nullopt;
        }
    }
    // The flag is cleared first, so just one answer carries a new cookie. The cookie is set before
    // the handler runs, and the copy returned below already lists the new value.
    if (state->rotatePending) {
        state->rotatePending = false;
        response.setCookie(setCookieLine(newValueLocked(state)));
    }
    return state->session;
}

void ZorvaneTestServer::authenticatedRoute(const std::string& method, const std::string& pathPattern,
                                           AuthenticatedHandler handler) {
    server_.route(method, pathPattern, [this, handler = std::move(handler)](const TestRequest& request, TestResponse& response) {
        // By the time the handler runs, admit has let go of the mutex. Calling it under the lock
        // would deadlock the handlers above, which take the mutex themselves.
        if (const auto session = admit(request, response, false)) handler(*session, request, response);
    });
}

void ZorvaneTestServer::mutatingRoute(const std::string& method, const std::string& pathPattern,
                                      AuthenticatedHandler handler) {
    server_.route(method, pathPattern, [this, handler = std::move(handler)](const TestRequest& request, TestResponse& response) {
        if (const auto session = admit(request, response, true)) handler(*session, request, response);
    });
}

void ZorvaneTestServer::mutatingStreamingRoute(const std::string& method, const std::string& pathPattern,
                                               AuthenticatedStreamingHandler handler) {
    server_.routeStreaming(method, pathPattern,
                           [this, handler = std::move(handler)](const TestRequest& request, TestRequestBody& body,
                                                                TestResponse& response) {
                               // Admission needs only the headers, so a refused request is
                               // answered without the handler reading any of the body.
                               if (const auto session = admit(request, response, true)) {
                                   handler(*session, request, body, response);
                               }
                           });
}

}  // namespace kestrune::testing
