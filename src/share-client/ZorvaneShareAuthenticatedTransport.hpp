#pragma once

#include "platform/crypto/Uuid.hpp"
#include "platform/net/HttpCookie.hpp"
#include "platform/net/HttpRequest.hpp"
#include "platform/net/HttpResponse.hpp"
#include "platform/net/HttpSession.hpp"
#include "platform/net/Url.hpp"
#include "share-client/ZorvaneShareRequestScope.hpp"
#include "share-wire/ZorvaneShareRetry.hpp"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kestrune {

// The one way the sharing client talks to the service while a user is signed in. It learns the
// account and its CSRF token from GET /api/me, stamps that token into the requests that ask for
// it, notices that the session ended (the login page, 401, a CSRF rejection that survives one
// retry) and numbers sessions with a generation, so that work of one session never delivers
// into the next. Thread-safe: its state is guarded by one lock that is never held across I/O or
// callbacks; every operation blocks its calling task.
class ZorvaneShareAuthenticatedTransport {
public:
    using SessionFactory = std::function<std::shared_ptr<HttpSession>()>;

    ZorvaneShareAuthenticatedTransport(Url origin, std::shared_ptr<HttpSession> session,
                                       SessionFactory makeSession = {});
    ~ZorvaneShareAuthenticatedTransport();
    ZorvaneShareAuthenticatedTransport(const ZorvaneShareAuthenticatedTransport&) = delete;
    ZorvaneShareAuthenticatedTransport& operator=(const ZorvaneShareAuthenticatedTransport&) = delete;

    const Url& origin() const { return origin_; }
    const Uuid& identity() const { return identity_; }
    std::shared_ptr<HttpSession> session() const;
    std::uint64_t generation() const;
    bool isInvalidated() const;
    std::optional<std::string> accountID() const;
    std::optional<std::string> username() const;
    std::optional<std::string> csrfToken() const;

    // Told when the transport itself detects the end of the session (after it invalidated itself).
    void setOnInvalidated(std::function<void()> callback);
    // Handed the origin's cookies after every answer, with the generation of the request that
    // got it (which may have ended by the time the callback runs).
    using CookiesChanged = std::function<void(const std::vector<HttpCookie>&, std::uint64_t generation)>;
    void setOnCookiesChanged(CookiesChanged callback);

    // Ends the current session: a new generation, the identity and token dropped, the identity
    // fetch cancelled and the HTTP session replaced, so every request in flight ends.
    void invalidate();
    // invalidate(), then usable again for a new session.
    void reset();
    // Invalidates only when `generation` is still current and the transport is not invalidated
    // yet; returns whether it did (the caller then tells onInvalidated).
    bool invalidateIfCurrent(std::uint64_t generation);
    // The onInvalidated callback, if one is set.
    void notifyInvalidated();

    // Fetches the identity; concurrent callers of one generation share one GET /api/me.
    void refreshIdentity();

    // Sends one request: checks the scope, stamps "X-CSRF-Token" on origin requests that carry
    // it, passes the origin's cookies on, detects a signed-out session, resends once after a
    // CSRF rejection, and returns answers from 200 to 399. Other statuses throw badResponse.
    HttpResponse send(HttpRequest request);

    // Whether a path of the origin is the sign-in page, the one rule by which every request of
    // the client tells that the server no longer knows the session.
    static bool isLoginPath(std::string_view path);
    // Same scheme, host and written port as the origin.
    bool isOriginURL(const std::optional<Url>& url) const;

    // The generation of the innermost scope of this transport, else the current one.
    std::uint64_t requestGeneration() const;
    // Throws CancellationError when the task is cancelled or `generation` is no longer current,
    // and notAuthenticated when the transport is invalidated.
    void checkScope(std::uint64_t generation) const;
    // checkScope(), and the HTTP session of that generation read under the same lock, so that it
    // can never be the session of a later one.
    std::shared_ptr<HttpSession> checkedSession(std::uint64_t generation) const;

    // Runs `operation` as a request of the current session generation, checked before and after.
    template <class F>
    auto withRequestScope(F&& operation) -> decltype(operation()) {
        const std::uint64_t generation = requestGeneration();
        checkScope(generation);
        const ZorvaneShareRequestScope::Context context{identity_, generation};
        if constexpr (std::is_void_v<decltype(operation())>) {
            ZorvaneShareRequestScope::current().withValue(context, std::forward<F>(operation));
            checkScope(generation);
        } else {
            auto result = ZorvaneShareRequestScope::current().withValue(context, std::forward<F>(operation));
            checkScope(generation);
            return result;
        }
    }

    // The same scope around a retry loop; the scope's checks are made once around the loop.
    template <class F>
    auto withRetryingRequestScope(int attempts, Clock& clock, F&& operation) -> decltype(operation()) {
        return withRequestScope([&] { return withRetry(attempts, clock, operation); });
    }

    // The text a failed answer carries: from a JSON error object the "message" or "code" of its
    // "detail" object, else its "message", else a "detail" string; otherwise the first 500 bytes
    // of the body as UTF-8 with invalid sequences replaced.
    static std::string errorBodyText(std::span<const std::uint8_t> body);
    // Whether a 403 body names a CSRF rejection ("csrf_failed" or "invalid_csrf").
    static bool isCSRFFailureBody(std::span<const std::uint8_t> body);

private:
    struct Refresh;

    void fetchIdentity(std::uint64_t generation, const std::optional<std::string>& expectedAccountID);
    void finishRefresh(const Uuid& id);
    void checkSignedOut(const HttpResponse& response, bool originRequest, std::uint64_t generation);
    bool redirectsToLogin(const HttpResponse& response) const;
    void endSession(std::uint64_t generation);
    std::shared_ptr<HttpSession> invalidateLocked(std::unique_lock<std::mutex>& lock);
    std::shared_ptr<HttpSession> checkedSession(std::uint64_t generation, std::optional<std::string>* token) const;

    const Url origin_;
    const Uuid identity_;
    const SessionFactory makeSession_;

    mutable std::mutex mutex_;
    std::shared_ptr<HttpSession> session_;
    std::uint64_t generation_ = 0;
    std::optional<std::string> accountID_;
    std::optional<std::string> username_;
    std::optional<std::string> csrfToken_;
    bool invalidated_ = false;
    std::shared_ptr<Refresh> refresh_;
    std::function<void()> onInvalidated_;
    CookiesChanged onCookiesChanged_;
};

}  // namespace kestrune
