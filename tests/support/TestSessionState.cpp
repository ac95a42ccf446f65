/*
 * Keeps accounts by id and sessions by cookie value behind one mutex, so a request belongs to a
 * session purely because its cookie is a key in the map. An account must be added before signIn
 * accepts it; rotate, expire and expireAll then change or drop keys, which is what makes an old
 * cookie stop matching. The CSRF token lives inside its session: issueCsrf writes it and
 * acceptsCsrf compares it with the request's header. Lookups hand out copies, so a session a
 * caller holds does not follow later changes.
 */
#include "support/TestSessionState.hpp"

#include "platform/crypto/Uuid.hpp"

#include <stdexcept>

namespace kestrune::testing {

void TestSessionState::addAccount(TestAccount account) {
    std::lock_guard lock(mutex_);
    // The id is copied out before the move, which may leave the account's own id empty. An account
    // already stored under this id is replaced.
    const std::string id = account.id;
    accounts_[id] = std::move(account);
}

std::optional<TestAccount> TestSessionState::account(const std::string& id) const {
    std::lock_guard lock(mutex_);
    const auto found = accounts_.find(id);
    if (found == accounts_.end()) return std::nullopt;
    return found->second;
}

std::string TestSessionState::signIn(const std::string& accountId) {
    std::lock_guard lock(mutex_);
    if (!accounts_.contains(accountId)) throw std::invalid_argument("no such test account: " + accountId);
    TestSession session{"s-" + Uuid::random().toString(), accountId, {}};
    const std::string value = session.cookieValue;
    sessions_[value] = std::move(session);
    return value;
}

std::optional<TestSession> TestSessionState::sessionFor(const TestRequest& request) const {
    const auto value = request.cookie(cookieName);
    if (!value) return std::nullopt;
    // The lock is left to session(), as the mutex is not recursive.
    return session(*value);
}

std::optional<TestSession> TestSessionState::session(const std::string& cookieValue) const {
    std::lock_guard lock(mutex_);
    const auto found = sessions_.find(cookieValue);
    if (found == sessions_.end()) return std::nullopt;
    return found->second;
}

std::string TestSessionState::rotate(const std::string& cookieValue) {
    std::lock_guard lock(mutex_);
    auto found = sessions_.find(cookieValue);
    if (found == sessions_.end()) throw std::invalid_argument("no such test session");
    // Account and CSRF token move along to the new key, so a token issued before the rotation is
    // still accepted, now with the new cookie.
    TestSession session = std::move(found->second);
    sessions_.erase(found);
    session.cookieValue = "s-" + Uuid::random().toString();
    const std::string value = session.cookieValue;
    sessions_[value] = std::move(session);
    return value;
}

void TestSessionState::expire(const std::string& cookieValue) {
    std::lock_guard lock(mutex_);
    sessions_.erase(cookieValue);
}

void TestSessionState::expireAll() {
    std::lock_guard lock(mutex_);
    sessions_.clear();
}

std::size_t TestSessionState::liveSessions() const {
    std::lock_guard lock(mutex_);
    return sessions_.size();
}

std::string TestSessionState::issueCsrf(const std::string& cookieValue) {
    std::lock_guard lock(mutex_);
    auto found = sessions_.find(cookieValue);
    if (found == sessions_.end()) throw std::invalid_argument("no such test session");
    found->second.csrfToken = "c-" + Uuid::random().toString();
    return found->second.csrfToken;
}

bool TestSessionState::acceptsCsrf(const TestRequest& request) {
    const auto value = request.cookie(cookieName);
    const auto sent = request.headers.value("X-CSRF-Token");
    std::lock_guard lock(mutex_);
    // A queued rejection is used up before cookie or header is looked at: after rejectNextCsrf(2)
    // two calls answer false whatever they carry, and the third compares tokens.
    if (pendingCsrfRejections_ > 0) {
        --pendingCsrfRejections_;
        return false;
    }
    if (!value || !sent) return false;
    const auto found = sessions_.find(*value);
    // An empty stored token means none was issued, so an empty header must not match it.
    return found != sessions_.end() && !found->second.csrfToken.empty() && found->second.csrfToken == *sent;
}

void TestSessionState::rejectNextCsrf(int times) {
    std::lock_guard lock(mutex_);
    pendingCsrfRejections_ += times;
}

std::string TestSessionState::setCookieLine(const std::string& value) {
    // Clients that enforce the "__Host-" prefix take the cookie only with Secure, with Path=/ and
    // without a Domain.
    return std::string(cookieName) + "=" + value + "; Path=/; Secure; HttpOnly; SameSite=Lax";
}

std::string TestSessionState::expiredCookieLine() {
    return std::string(cookieName) + "=; Path=/; Secure; HttpOnly; Max-Age=0";
}

}  // namespace kestrune::testing
