/*
 * Sends requests for one signed-in session at a time and decides when that session is over. A
 * request fixes its generation first and is checked against it before and after the network call,
 * so an answer that arrives after a session change ends as a cancellation. Requests that carry the
 * CSRF header get the current token, which a shared identity fetch supplies through the same
 * send() path. Signs of a signed-out session lead to endSession(), which moves the generation and
 * tells the owner. Callbacks and cancelAll() run after mutex_ is released.
 */
#include "share-client/ZorvaneShareAuthenticatedTransport.hpp"

#include "platform/concurrency/CancellationError.hpp"
#include "platform/concurrency/TaskContext.hpp"
#include "share-wire/TextDecoding.hpp"
#include "share-wire/WireObject.hpp"
#include "share-wire/ZorvaneShareError.hpp"

#include <chrono>
#include <utility>

namespace kestrune {

namespace {

// Doubles as a marker: a caller puts this header on a request to ask for the token, and send()
// overwrites whatever value it held.
constexpr std::string_view csrfHeader = "X-CSRF-Token";

}  // namespace

// An exact match on two spellings, so "/login/reset" does not count as the sign-in page.
bool ZorvaneShareAuthenticatedTransport::isLoginPath(std::string_view path) {
    return path == "/login" || path == "/login/";
}

// State of one identity fetch, shared by the caller that runs it and those that wait. The id lets
// finishRefresh() tell this fetch from a later one, and the generation keeps callers of another
// session from joining it.
struct ZorvaneShareAuthenticatedTransport::Refresh {
    Uuid id;
    std::uint64_t generation = 0;
    std::stop_source stop;

    std::mutex mutex;
    std::condition_variable_any finished;
    bool done = false;
    std::exception_ptr error;

    // The outcome is stored under the lock before waiters are woken, so a waiter that sees done
    // also sees the error. A null outcome means success.
    void complete(std::exception_ptr outcome) {
        {
            std::lock_guard lock(mutex);
            done = true;
            error = std::move(outcome);
        }
        finished.notify_all();
    }

    // Waits for the shared fetch. A waiter that is cancelled stops waiting, but the fetch goes on
    // for the others.
    void wait(std::stop_token token) {
        std::unique_lock lock(mutex);
        // Returns when the fetch is done or the waiter's token is stopped. Testing done
        // afterwards, not the token, lets a result that has already arrived win over a
        // cancellation.
        finished.wait(lock, token, [&] { return done; });
        if (!done) throw CancellationError();
        if (error) std::rethrow_exception(error);
    }
};

ZorvaneShareAuthenticatedTransport::ZorvaneShareAuthenticatedTransport(Url origin,
                                                                       std::shared_ptr<HttpSession> session,
                                                                       SessionFactory makeSession)
    : origin_(std::move(origin)),
      identity_(Uuid::random()),
      makeSession_(std::move(makeSession)),
      session_(std::move(session)) {}

// Signals a running identity fetch to stop; it does not wait for it.
ZorvaneShareAuthenticatedTransport::~ZorvaneShareAuthenticatedTransport() {
    std::lock_guard lock(mutex_);
    if (refresh_) refresh_->stop.request_stop();
}

// Like the getters below, this returns a copy taken under the lock. Two getters called in a row
// may straddle a session change; checkedSession() is the way to read values that belong together.
std::shared_ptr<HttpSession> ZorvaneShareAuthenticatedTransport::session() const {
    std::lock_guard lock(mutex_);
    return session_;
}

std::uint64_t ZorvaneShareAuthenticatedTransport::generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

bool ZorvaneShareAuthenticatedTransport::isInvalidated() const {
    std::lock_guard lock(mutex_);
    return invalidated_;
}

std::optional<std::string> ZorvaneShareAuthenticatedTransport::accountID() const {
    std::lock_guard lock(mutex_);
    return accountID_;
}

std::optional<std::string> ZorvaneShareAuthenticatedTransport::username() const {
    std::lock_guard lock(mutex_);
    return username_;
}

std::optional<std::string> ZorvaneShareAuthenticatedTransport::csrfToken() const {
    std::lock_guard lock(mutex_);
    return csrfToken_;
}

// An empty function switches the notification off.
void ZorvaneShareAuthenticatedTransport::setOnInvalidated(std::function<void()> callback) {
    std::lock_guard lock(mutex_);
    onInvalidated_ = std::move(callback);
}

void ZorvaneShareAuthenticatedTransport::setOnCookiesChanged(CookiesChanged callback) {
    std::lock_guard lock(mutex_);
    onCookiesChanged_ = std::move(callback);
}

// The caller must hold mutex_, which the lock parameter documents. The old HTTP session is handed
// back so that the caller can cancel its requests after unlocking. Without a factory the present
// session stays in place and null is returned, so the callers cancel nothing.
std::shared_ptr<HttpSession> ZorvaneShareAuthenticatedTransport::invalidateLocked(std::unique_lock<std::mutex>&) {
    ++generation_;  // wraps at 2^64 by unsigned arithmetic
    if (refresh_) {
        // Stopping the fetch and dropping the pointer together means that the next generation
        // starts a fetch of its own instead of joining this one.
        refresh_->stop.request_stop();
        refresh_.reset();
    }
    accountID_.reset();
    username_.reset();
    csrfToken_.reset();
    invalidated_ = true;
    if (!makeSession_) return nullptr;
    auto old = std::move(session_);
    session_ = makeSession_();
    return old;
}

void ZorvaneShareAuthenticatedTransport::invalidate() {
    std::shared_ptr<HttpSession> old;
    {
        std::unique_lock lock(mutex_);
        old = invalidateLocked(lock);
    }
    if (old) old->cancelAll();
}

void ZorvaneShareAuthenticatedTransport::reset() {
    std::shared_ptr<HttpSession> old;
    {
        std::unique_lock lock(mutex_);
        old = invalidateLocked(lock);
        // Cleared in the same lock hold as the generation move, so no other thread sees the new
        // generation as invalidated. After a reset from 4 to 5, work of 4 is cancelled and work of
        // 5 may run.
        invalidated_ = false;
    }
    if (old) old->cancelAll();
}

bool ZorvaneShareAuthenticatedTransport::invalidateIfCurrent(std::uint64_t generation) {
    std::shared_ptr<HttpSession> old;
    {
        std::unique_lock lock(mutex_);
        // Makes the end of a session happen once. If two requests of generation 4 both get a 401,
        // the first moves it to 5 and returns true; the second finds 4 against 5 and returns
        // false, so the owner is told once.
        if (generation != generation_ || invalidated_) return false;
        old = invalidateLocked(lock);
    }
    if (old) old->cancelAll();
    return true;
}

// The callback is copied and then called unlocked because it may call back into this object, for
// instance generation(), which takes the same non-recursive mutex.
void ZorvaneShareAuthenticatedTransport::notifyInvalidated() {
    std::function<void()> callback;
    {
        std::lock_guard lock(mutex_);
        callback = onInvalidated_;
    }
    if (callback) callback();
}

// Does not return: it throws even when another request already ended the session. Callers rely on
// this and put no return after it.
void ZorvaneShareAuthenticatedTransport::endSession(std::uint64_t generation) {
    if (invalidateIfCurrent(generation)) notifyInvalidated();
    throw ZorvaneShareError::notAuthenticated();
}

std::uint64_t ZorvaneShareAuthenticatedTransport::requestGeneration() const {
    // The identity comparison skips a scope that belongs to another transport. A scope of
    // generation 4 still yields 4 when the current one is 5, so the next scope check cancels that
    // late work.
    if (auto scope = ZorvaneShareRequestScope::current().get(); scope && scope->transport == identity_) {
        return scope->generation;
    }
    return generation();
}

void ZorvaneShareAuthenticatedTransport::checkScope(std::uint64_t generation) const {
    checkCancellation();
    std::lock_guard lock(mutex_);
    // The generation is compared before the invalidated flag. After invalidate() moves 4 to 5, old
    // work of 4 is cancelled, while new work that starts at 5 is told that nobody is signed in.
    if (generation != generation_) throw CancellationError();
    if (invalidated_) throw ZorvaneShareError::notAuthenticated();
}

std::shared_ptr<HttpSession> ZorvaneShareAuthenticatedTransport::checkedSession(std::uint64_t generation) const {
    return checkedSession(generation, nullptr);
}

std::shared_ptr<HttpSession> ZorvaneShareAuthenticatedTransport::checkedSession(std::uint64_t generation,
                                                                               std::optional<std::string>* token) const {
    checkCancellation();
    std::lock_guard lock(mutex_);
    if (generation != generation_) throw CancellationError();
    if (invalidated_) throw ZorvaneShareError::notAuthenticated();
    // Read in the same lock hold as the session below, so the two belong to one generation.
    // Callers that need just the session pass null.
    if (token) *token = csrfToken_;
    return session_;
}

// The first caller of a generation runs the fetch on its own thread and the others block on the
// shared Refresh. Both then check the scope again, because the session may have ended or the
// caller may have been cancelled meanwhile.
void ZorvaneShareAuthenticatedTransport::refreshIdentity() {
    const std::uint64_t generation = requestGeneration();
    checkScope(generation);

    std::shared_ptr<Refresh> refresh;
    std::optional<std::string> expectedAccountID;
    bool starter = false;
    {
        std::lock_guard lock(mutex_);
        // Repeated under the lock, since the generation can move after the check above and a fetch
        // must not be registered for an ended session.
        if (generation != generation_) throw CancellationError();
        if (refresh_ && refresh_->generation == generation) {
            refresh = refresh_;
        } else {
            refresh = std::make_shared<Refresh>();
            refresh->id = Uuid::random();
            refresh->generation = generation;
            // The account known before the fetch, or empty on the first one. fetchIdentity()
            // compares the answer with it.
            expectedAccountID = accountID_;
            refresh_ = refresh;
            starter = true;
        }
    }

    if (starter) {
        // The fetch runs under the refresh's own stop source: a caller that gives up does not end
        // it for the others; only invalidate() does.
        std::exception_ptr outcome;
        try {
            withStopToken(refresh->stop.get_token(), [&] {
                // The fetch enters the scope again explicitly, so the send() inside it is tied to
                // this generation even if the current one moves.
                ZorvaneShareRequestScope::current().withValue({identity_, generation},
                                                              [&] { fetchIdentity(generation, expectedAccountID); });
            });
        } catch (...) {
            outcome = std::current_exception();
        }
        // Completed first, then unregistered. A caller that joins between the two steps finds done
        // set and takes the outcome at once.
        refresh->complete(outcome);
        finishRefresh(refresh->id);
        if (outcome) std::rethrow_exception(outcome);
    } else {
        refresh->wait(currentStopToken());
    }
    checkScope(generation);
}

void ZorvaneShareAuthenticatedTransport::finishRefresh(const Uuid& id) {
    std::lock_guard lock(mutex_);
    // The id is compared because invalidate() may have dropped this fetch already and a newer
    // generation may have registered its own, which must stay.
    if (refresh_ && refresh_->id == id) refresh_.reset();
}

void ZorvaneShareAuthenticatedTransport::fetchIdentity(std::uint64_t generation,
                                                       const std::optional<std::string>& expectedAccountID) {
    // Sent without the CSRF header. With it, send() would call refreshIdentity() for the missing
    // token and end up waiting for this very fetch.
    HttpRequest request("GET", origin_.appendingPathSegments({"api", "me"}));
    request.timeout = std::chrono::seconds(60);
    const HttpResponse response = send(std::move(request));
    checkScope(generation);

    std::string id;
    std::optional<std::string> username;
    std::optional<std::string> csrf;
    try {
        const nlohmann::json document = parseWireJson(response.body);
        const WireObject identity(document, std::string());
        id = identity.requiredString("id");
        username = identity.optionalString("username");
        csrf = identity.optionalString("csrf");
    } catch (const WireDecodingError&) {
        throw ZorvaneShareError::invalidResponse("session identity is invalid");
    }
    if (id.empty()) throw ZorvaneShareError::invalidResponse("missing account identity");
    // A different account behind the same cookies ends the session. If "a1" was known and the
    // answer says "b2", this throws before anything of "b2" is stored.
    if (expectedAccountID && *expectedAccountID != id) endSession(generation);
    // An identity without a token counts as a failure, so a successful refresh leaves a non-empty
    // token behind.
    if (!csrf || csrf->empty()) throw ZorvaneShareError::csrfMissing();

    if (username) {
        *username = trimWhitespace(*username);
        // A username made of whitespace alone is treated as absent.
        if (username->empty()) username.reset();
    }
    std::lock_guard lock(mutex_);
    // Checked in the same lock hold as the three writes below. An invalidation therefore comes
    // either before them, and nothing is stored, or after them, and clears them.
    if (generation != generation_) throw CancellationError();
    if (invalidated_) throw ZorvaneShareError::notAuthenticated();
    accountID_ = std::move(id);
    username_ = std::move(username);
    csrfToken_ = std::move(csrf);
}

bool ZorvaneShareAuthenticatedTransport::isOriginURL(const std::optional<Url>& url) const {
    if (!url) return false;
    return url->scheme() == origin_.scheme() && url->host() == origin_.host() && url->port() == origin_.port();
}

bool ZorvaneShareAuthenticatedTransport::redirectsToLogin(const HttpResponse& response) const {
    const auto location = response.headers.value("Location");
    if (!location) return false;
    std::optional<Url> target;
    try {
        // A relative Location such as "/login" is resolved against the URL that answered. One that
        // cannot be parsed counts as no login redirect.
        target = response.url.resolve(*location);
    } catch (const UrlError&) {
        return false;
    }
    return isOriginURL(target) && isLoginPath(target->path());
}

void ZorvaneShareAuthenticatedTransport::checkSignedOut(const HttpResponse& response, bool originRequest,
                                                        std::uint64_t generation) {
    // Both the requested and the answering URL must be on the origin, so a 401 from another host
    // leaves the session alone.
    if (!originRequest || !isOriginURL(response.url)) return;
    if (isLoginPath(response.url.path()) || response.status == 401 || redirectsToLogin(response)) {
        endSession(generation);
    }
}

// Sends at most twice. The generation is fixed before the loop, so the resend belongs to the same
// session as the first attempt or fails the scope check.
HttpResponse ZorvaneShareAuthenticatedTransport::send(HttpRequest request) {
    const std::uint64_t generation = requestGeneration();
    checkScope(generation);
    const bool originRequest = isOriginURL(request.url);
    const bool needsToken = originRequest && request.headers.contains(csrfHeader);
    checkScope(generation);

    bool retried = false;
    while (true) {
        // Covers a request that comes before the first identity fetch; other requests do not wait
        // for a token.
        if (needsToken && !csrfToken()) refreshIdentity();
        // The token and the HTTP session are taken with the scope check under one lock: a request
        // of an ended session must never go out on the next session's connection, with its
        // cookies and its token.
        std::optional<std::string> sentToken;
        const std::shared_ptr<HttpSession> httpSession = checkedSession(generation, &sentToken);
        if (needsToken) request.headers.set(std::string(csrfHeader), sentToken.value_or(std::string()));
        std::optional<HttpResponse> answer;
        try {
            // The request is kept rather than moved from, because a CSRF rejection sends it again
            // with a new token.
            answer.emplace(httpSession->send(request));
        } catch (...) {
            // A cancelled task, a session that moved on or ended reports that rather than the network error.
            checkScope(generation);
            throw;
        }
        // An answer of an ended session stops here, before its cookies reach the callback or its
        // status can end the next session.
        checkScope(generation);
        HttpResponse& response = *answer;

        CookiesChanged cookiesChanged;
        {
            std::lock_guard lock(mutex_);
            cookiesChanged = onCookiesChanged_;
        }
        if (cookiesChanged) {
            // Read from the HTTP session that got this answer, not from session_, which may have
            // been replaced since. The callback runs before the status is judged, so failed
            // answers deliver cookies too.
            const CookieStore* store = httpSession->cookieStore();
            cookiesChanged(store ? store->cookiesFor(origin_) : std::vector<HttpCookie>{}, generation);
        }

        checkSignedOut(response, originRequest, generation);

        if (needsToken && isOriginURL(response.url) && response.status == 403 && isCSRFFailureBody(response.body)) {
            // A second rejection comes after a renewed token, so the session itself is taken as
            // over.
            if (retried) endSession(generation);
            // Refresh only when nobody did meanwhile: a newer token is simply used for the resend.
            if (sentToken == csrfToken()) refreshIdentity();
            checkScope(generation);
            retried = true;
            continue;
        }
        // Redirect answers that were not followed are returned as well; the caller must handle 3xx
        // itself.
        if (response.status >= 200 && response.status <= 399) return std::move(response);
        throw ZorvaneShareError::badResponse(response.status, errorBodyText(response.body),
                                             std::string(response.body.begin(), response.body.end()));
    }
}

std::string ZorvaneShareAuthenticatedTransport::errorBodyText(std::span<const std::uint8_t> body) {
    // With exceptions off, malformed JSON gives a discarded value that is not an object, so it
    // falls through to the raw text below.
    const nlohmann::json document = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (document.is_object()) {
        const auto detail = document.find("detail");
        if (detail != document.end() && detail->is_object()) {
            // Order matters: {"detail":{"code":"x"},"message":"m"} gives "x", because the detail
            // object is searched before the outer message.
            for (const char* key : {"message", "code"}) {
                const auto member = detail->find(key);
                if (member != detail->end() && member->is_string()) return member->get<std::string>();
            }
        }
        const auto message = document.find("message");
        if (message != document.end() && message->is_string()) return message->get<std::string>();
        if (detail != document.end() && detail->is_string()) return detail->get<std::string>();
    }
    return decodeUtf8Lossy(body.first(std::min<std::size_t>(body.size(), 500)));
}

bool ZorvaneShareAuthenticatedTransport::isCSRFFailureBody(std::span<const std::uint8_t> body) {
    const nlohmann::json document = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (!document.is_object()) return false;
    std::optional<std::string> code;
    const auto detail = document.find("detail");
    if (detail != document.end() && detail->is_object()) {
        const auto member = detail->find("code");
        if (member != detail->end() && member->is_string()) code = member->get<std::string>();
    }
    // The outer code is read just when the detail object had none.
    // {"detail":{"code":"other"},"code":"csrf_failed"} therefore does not count as a CSRF
    // rejection.
    if (!code) {
        const auto member = document.find("code");
        if (member != document.end() && member->is_string()) code = member->get<std::string>();
    }
    if (!code && detail != document.end() && detail->is_string()) code = detail->get<std::string>();
    // An empty optional equals neither string, so a body without a code gives false.
    return code == "csrf_failed" || code == "invalid_csrf";
}

}  // namespace kestrune
