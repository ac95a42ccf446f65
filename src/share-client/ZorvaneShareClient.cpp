/*
 * Keeps the session cookie of one signed-in user in step between the HTTP session, the credential
 * vault and the web view, and runs requests with it. connect() picks a cookie, confirms it by
 * fetching the identity and lists the spaces; answers may then bring a newer cookie, which is
 * adopted and saved. Sign-out, whether asked for or detected by the transport, clears the places
 * that hold this client's cookie values. Where locks nest, the order is vaultMutex_, then mutex_,
 * then the transport's own lock. Results of slow steps are checked against the transport's
 * generation before use.
 */
#include "share-client/ZorvaneShareClient.hpp"

#include "platform/concurrency/CancellationError.hpp"
#include "platform/concurrency/TaskContext.hpp"
#include "platform/files/DirectoryRoots.hpp"
#include "share-client/ZorvaneShareServerLogouts.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>

namespace kestrune {

namespace {

// Setting this header asks the transport to stamp its current token into the request.
constexpr std::string_view csrfHeader = "X-CSRF-Token";

}  // namespace

ZorvaneShareClient::ZorvaneShareClient(Dependencies dependencies, std::optional<HttpCookie> isolatedSessionCookie)
    : settings_(std::move(dependencies.settings)),
      baseConfiguration_(std::move(dependencies.sessionConfiguration)),
      vault_(dependencies.vault),
      sharedCookies_(dependencies.sharedCookies),
      webViewCookies_(dependencies.webViewCookies),
      mainExecutor_(dependencies.mainExecutor),
      clock_(dependencies.clock),
      now_(dependencies.now ? std::move(dependencies.now) : CookieStore::DateSource(&Date::now)),
      isolatedSessionCookie_(std::move(isolatedSessionCookie)) {
    // makeSession() reads baseConfiguration_ and now_, so both must be initialised before this
    // point. The factory passed here runs again on each invalidation and gives the next session
    // its own HttpSession.
    transport_ = std::make_unique<ZorvaneShareAuthenticatedTransport>(settings_.origin, makeSession(),
                                                                      [this] { return makeSession(); });
    transport_->setOnInvalidated([this] { handleTransportInvalidated(); });
    // Both callbacks hold a plain pointer to this client, which is why the destructor unhooks them
    // before anything else.
    transport_->setOnCookiesChanged([this](const std::vector<HttpCookie>& cookies, std::uint64_t generation) {
        adoptSessionCookie(cookies, generation);
    });
    try {
        createPrivateDirectories(transferDirectory_);
    } catch (const std::exception&) {
        // The stores then fail their own file operations.
    }
}

ZorvaneShareClient::~ZorvaneShareClient() {
    transport_->setOnInvalidated({});
    transport_->setOnCookiesChanged({});
    std::shared_ptr<Task<void>> cleanup;
    {
        std::lock_guard lock(mutex_);
        // Moved out under the lock but cancelled and released without it, because the clean-up
        // takes mutex_ in its last step.
        cleanup = std::move(cookieCleanupTask_);
    }
    // The clean-up belongs to this client and stops with it. A server logout owns what it uses
    // and goes on without the client (ZorvaneShareServerLogouts).
    if (cleanup) cleanup->cancel();
}

// The caller's configuration is copied and then overridden: cookie handling is on, cookie dates
// come from the client's own clock, a request may take 90 seconds and a whole resource 30 minutes.
std::shared_ptr<HttpSession> ZorvaneShareClient::makeSession() const {
    HttpSessionConfiguration configuration = baseConfiguration_;
    configuration.handlesCookies = true;
    configuration.cookieDates = now_;
    configuration.requestTimeout = std::chrono::seconds(90);
    configuration.resourceTimeout = std::chrono::seconds(1800);
    return std::make_shared<HttpSession>(std::move(configuration));
}

// The callback is posted to the main executor, not run on the thread that noticed the end of the
// session.
void ZorvaneShareClient::setOnSessionInvalidated(std::function<void()> callback) {
    std::lock_guard lock(mutex_);
    onSessionInvalidated_ = std::move(callback);
}

ZorvaneShareSessionCredentials ZorvaneShareClient::sessionCredentials() const {
    std::lock_guard lock(mutex_);
    return sessionCredentials_;
}

ZorvaneShareCredentialOwnership ZorvaneShareClient::credentialOwnership() const {
    std::lock_guard lock(mutex_);
    return credentialOwnership_;
}

bool ZorvaneShareClient::isUsable(const HttpCookie& cookie) const {
    return ZorvaneShareSessionCredentials::isUsableSessionCookie(cookie, settings_.defaultHost(), now_());
}

// A missing session or cookie store gives an empty list, so callers need no null check.
std::vector<HttpCookie> ZorvaneShareClient::originCookies(const std::shared_ptr<HttpSession>& session) const {
    const CookieStore* store = session ? session->cookieStore() : nullptr;
    return store ? store->cookiesFor(settings_.origin) : std::vector<HttpCookie>{};
}

// The caller holds mutex_. Non-empty values are also remembered in heldSessionValues_: when the
// server replaces "a" by "b", a later sign-out still knows to remove "a" from the shared and web
// view cookies.
void ZorvaneShareClient::selectCookieLocked(std::optional<std::uint64_t> generation, const HttpCookie& cookie) {
    sessionCredentials_ = {generation, cookie};
    if (!cookie.value.empty()) heldSessionValues_.insert(cookie.value);
}

// ---- account identity ----

std::string ZorvaneShareClient::currentAccountID() {
    const std::uint64_t generation = transport_->requestGeneration();
    transport_->checkScope(generation);
    // A known id is returned without a request. The scope check above keeps late work of an ended
    // session from reading the next account's id.
    if (auto account = transport_->accountID(); account && !account->empty()) return *account;
    transport_->refreshIdentity();
    if (auto account = transport_->accountID()) return *account;
    throw ZorvaneShareError::notAuthenticated();
}

std::optional<std::string> ZorvaneShareClient::currentUsername() {
    (void)currentAccountID();
    if (auto name = transport_->username(); name && !name->empty()) return name;
    // The call above may have fetched the identity already; if there is still no name, it is
    // fetched once more. The result may stay empty, as the server can leave the username out.
    transport_->refreshIdentity();
    return transport_->username();
}

// ---- session cookie adoption, persistence and clearing ----

void ZorvaneShareClient::adoptSessionCookie(const std::vector<HttpCookie>& cookies, std::uint64_t generation) {
    for (const auto& cookie : cookies) {
        // The first cookie with the session name is taken and the rest are ignored; without one,
        // the present selection stays.
        if (cookie.name != zorvaneSessionCookieName) continue;
        {
            // The cookies of an answer that arrives as its session ends belong to no later session.
            // Every generation move happens before the credentials are reset under this lock.
            std::lock_guard lock(mutex_);
            // Read while mutex_ is held. If the generation moves just after this check, the reset
            // that follows the move waits for the lock and then wipes what was selected here.
            if (transport_->generation() != generation) return;
            selectCookieLocked(generation, cookie);
        }
        // Called after mutex_ is released, because saving takes vaultMutex_ first. No baseline is
        // taken, so a vault entry changed by someone else goes through the ownership check.
        persistSessionCookie(cookie, !isIsolated(), false, generation);
        return;
    }
}

void ZorvaneShareClient::captureSessionCookie() {
    // The session is read between two reads of the generation: when both agree, its cookies are
    // that generation's (invalidation moves the generation and replaces the session together).
    // The generation is the request's own, so an answer of an ended session adopts nothing.
    const std::uint64_t generation = transport_->requestGeneration();
    const std::shared_ptr<HttpSession> session = transport_->session();
    if (transport_->generation() != generation) return;
    // If the request belongs to generation 4 and the transport is at 5, the check above has
    // already returned and the new session's cookies are not recorded under 4.
    adoptSessionCookie(originCookies(session), generation);
}

bool ZorvaneShareClient::persistSessionCookie(const HttpCookie& cookie, bool enabled, bool takeBaseline) {
    // Without a generation the check for an ended session is skipped; the ownership check still
    // applies.
    return persistSessionCookie(cookie, enabled, takeBaseline, std::nullopt);
}

// Saves the cookie if the vault still holds what this client expects there. vaultMutex_ is held
// from load to save, so this client's writers cannot slip in between the comparison and the write.
// Returns false when nothing was written, but true when saving is disabled, since there was
// nothing to do.
bool ZorvaneShareClient::persistSessionCookie(const HttpCookie& cookie, bool enabled, bool takeBaseline,
                                              std::optional<std::uint64_t> generation) {
    if (!enabled) return true;
    std::lock_guard vaultLock(vaultMutex_);
    std::optional<HttpCookie> stored;
    try {
        stored = vault_.load();
    } catch (const ZorvaneShareSessionKeychain::Unavailable&) {
        // An unreadable vault cannot be compared. A new sign-in writes anyway and owns the result;
        // a cookie renewal leaves the vault alone.
        if (!takeBaseline || !vault_.save(cookie)) return false;
        std::lock_guard lock(mutex_);
        credentialOwnership_ = {true, cookie.value};
        return true;
    }
    const std::optional<std::string> storedValue = stored ? std::optional(stored->value) : std::nullopt;
    {
        std::lock_guard lock(mutex_);
        // A new sign-in accepts whatever is stored now as its starting point, so the comparison
        // below is made against the present content.
        if (takeBaseline) credentialOwnership_ = {true, storedValue};
        // Checked while this client's vault writes are held off: a cookie of an ended session
        // must not replace what the next session saved.
        if (generation && transport_->generation() != *generation) return false;
        if (!credentialOwnership_.matches(storedValue, cookie.value)) return false;
    }
    if (!vault_.save(cookie)) return false;
    std::lock_guard lock(mutex_);
    // The saved value becomes the next expectation. After "b" is saved over "a", a renewal to "c"
    // expects to find "b".
    credentialOwnership_ = {true, cookie.value};
    return true;
}

std::optional<HttpCookie> ZorvaneShareClient::loadSavedSessionCookie() {
    // An isolated client works from the cookie it was given and does not read the vault.
    if (isolatedSessionCookie_) return isolatedSessionCookie_;
    std::lock_guard vaultLock(vaultMutex_);
    std::optional<HttpCookie> loaded;
    try {
        loaded = vault_.load();
    } catch (const ZorvaneShareSessionKeychain::Unavailable& error) {
        // Without a keyring service nothing was saved; no baseline is taken from it either.
        if (!error.isNoService()) throw;
        return std::nullopt;
    }
    std::lock_guard lock(mutex_);
    // The baseline is set by the first load and left alone by later ones, so a value that another
    // writer stored meanwhile does not become this client's own.
    if (!credentialOwnership_.hasBaseline) {
        credentialOwnership_ = {true, loaded ? std::optional(loaded->value) : std::nullopt};
    }
    return loaded;
}

// Unlike checkScope(), this lets an invalidated transport pass. connect() needs that, because it
// may start right after a sign-out, before the reset that makes the transport usable again.
void ZorvaneShareClient::checkGenerationOnly(std::uint64_t generation) const {
    checkCancellation();
    if (transport_->generation() != generation) throw CancellationError();
}

// Ends the session if it is still the current one and throws in either case, so callers may treat
// it as the end of their path.
void ZorvaneShareClient::signedOutEnding(std::uint64_t generation) {
    if (transport_->invalidateIfCurrent(generation)) transport_->notifyInvalidated();
    throw ZorvaneShareError::notAuthenticated();
}

// Makes sure that the request's HTTP session holds a usable session cookie. The sources are tried
// in order: the cookie selected for this generation, the HTTP session's own cookies, the saved or
// isolated cookie, then the web view. If none serves, the session ends with notAuthenticated.
void ZorvaneShareClient::prepareSessionCookie() {
    // The request's generation, not the current one: work of an ended session that gets here late
    // (after a permit wait, say) must fail as cancelled rather than pick, import or end the
    // credentials of the session that replaced it.
    const std::uint64_t generation = transport_->requestGeneration();
    // A running clean-up may still be deleting old cookies from the web view, which is the last
    // source tried below.
    waitForCookieCleanup();
    const std::shared_ptr<HttpSession> session = transport_->checkedSession(generation);
    const std::vector<HttpCookie> cookies = originCookies(session);
    std::optional<HttpCookie> chosen;
    bool hadSelection = false;
    {
        std::lock_guard lock(mutex_);
        if (sessionCredentials_.generation == generation && sessionCredentials_.selectedCookie) {
            // Remembered even if the selection turns out to be invalid. An expired selection then
            // ends the session instead of being replaced by the saved cookie.
            hadSelection = true;
            chosen = sessionCredentials_.validCookie(generation, cookies, settings_.defaultHost(), now_());
        } else {
            // A selection left from another generation is dropped before the HTTP session's
            // cookies are searched; the first usable one wins.
            sessionCredentials_ = {generation, std::nullopt};
            for (const auto& cookie : cookies) {
                if (isUsable(cookie)) {
                    chosen = cookie;
                    break;
                }
            }
        }
        if (chosen) selectCookieLocked(generation, *chosen);
    }
    if (!chosen && !hadSelection) {
        // Loaded without mutex_, since loading takes vaultMutex_ first and mutex_ inside it.
        std::optional<HttpCookie> loaded = loadSavedSessionCookie();
        if (loaded && isUsable(*loaded)) {
            chosen = std::move(loaded);
            std::lock_guard lock(mutex_);
            selectCookieLocked(generation, *chosen);
        }
    }
    if (chosen) {
        // Loading from the vault may have taken a while. The cookie goes into the session fetched
        // for this generation, so it cannot land in a later one.
        transport_->checkScope(generation);
        if (CookieStore* store = session->cookieStore()) store->setCookie(*chosen);
        return;
    }

    bool stillSelected = false;
    {
        std::lock_guard lock(mutex_);
        // Read again because an answer on another thread may have selected a cookie since the
        // first look.
        stillSelected = sessionCredentials_.generation == generation && sessionCredentials_.selectedCookie;
    }
    // An isolated client must not borrow the web view's sign-in, and a session that had a cookie
    // must not silently change to another one.
    if (isIsolated() || stillSelected) {
        checkGenerationOnly(generation);
        signedOutEnding(generation);
    }
    if (webViewHasSessionCookie()) {
        transport_->checkScope(generation);
        // No new baseline is taken: this import continues the present session, so the usual
        // ownership check decides whether the vault is overwritten.
        importWebSessionCookie(false);
        transport_->checkScope(generation);
        return;
    }
    // If the generation moved or the task was cancelled during the web view search, that search
    // returned false. This check reports it as a cancellation, not as a sign-out.
    checkGenerationOnly(generation);
    signedOutEnding(generation);
}

bool ZorvaneShareClient::webViewHasSessionCookie() {
    const std::uint64_t generation = transport_->requestGeneration();
    const std::vector<HttpCookie> cookies = webViewCookies_.allCookies();
    // The false here means that the answer can no longer be used, not that the web view has no
    // cookie; the caller checks the generation afterwards.
    if (transport_->generation() != generation || isCurrentTaskCancelled()) return false;
    for (const auto& cookie : cookies) {
        if (ZorvaneShareSessionCredentials::isSessionCookie(cookie, settings_.defaultHost())) return true;
    }
    return false;
}

// Copies the web view's sign-in into the HTTP session and selects its session cookie. A failed
// save is ignored, as the session works without it.
void ZorvaneShareClient::importWebSessionCookie(bool takeBaseline) {
    if (isIsolated()) throw ZorvaneShareError::notAuthenticated();
    const std::uint64_t generation = transport_->requestGeneration();
    waitForCookieCleanup();
    transport_->checkScope(generation);
    const std::vector<HttpCookie> cookies = webViewCookies_.allCookies();
    transport_->checkScope(generation);

    std::vector<HttpCookie> hostCookies;
    for (const auto& cookie : cookies) {
        // Other cookies of the host come along with the session cookie, so the HTTP session sends
        // what the web view would have.
        if (ZorvaneShareSessionCredentials::isHostCookie(cookie, settings_.defaultHost())) hostCookies.push_back(cookie);
    }
    const auto session = std::find_if(hostCookies.begin(), hostCookies.end(),
                                      [](const HttpCookie& cookie) { return cookie.name == zorvaneSessionCookieName; });
    // Checked before anything is written, so a web view without a sign-in leaves the cookie store
    // and the selection unchanged.
    if (session == hostCookies.end()) throw ZorvaneShareError::notAuthenticated();
    const HttpCookie sessionCookie = *session;
    if (CookieStore* store = transport_->checkedSession(generation)->cookieStore()) {
        for (const auto& cookie : hostCookies) store->setCookie(cookie);
    }
    {
        std::lock_guard lock(mutex_);
        selectCookieLocked(generation, sessionCookie);
    }
    (void)persistSessionCookie(sessionCookie, true, takeBaseline);
}

// Takes a snapshot of what this client held, resets it, and then removes those values from the
// vault, the shared cookies and the web view. Removal goes by value, so cookies that came from
// another sign-in stay. The generation must have moved before this is called, or a late answer
// could select its cookie again.
void ZorvaneShareClient::clearSession() {
    std::optional<HttpCookie> old;
    ZorvaneShareCredentialOwnership ownership;
    std::set<std::string> values;
    {
        std::lock_guard lock(mutex_);
        old = sessionCredentials_.selectedCookie;
        ownership = credentialOwnership_;
        sessionCredentials_ = {};
        credentialOwnership_ = {};
        values = heldSessionValues_;
    }
    // An isolated client resets its own state and stops here; the vault and the shared stores are
    // not its to change.
    if (isIsolated()) return;

    if (old) values.insert(old->value);
    {
        std::lock_guard vaultLock(vaultMutex_);
        std::optional<std::string> vaultValue;
        bool readable = true;
        try {
            if (auto stored = vault_.load()) vaultValue = stored->value;
        } catch (const ZorvaneShareSessionKeychain::Unavailable&) {
            readable = false;
        }
        if (!readable) {
            // Unreadable counts as empty, so nothing is deleted now. But a saved session this
            // client owns may be in there: it must not be restored later as if nobody signed out.
            std::set<std::string> ours;
            // Both the value expected in the vault and the selected one are recorded, as they
            // differ when a renewed cookie was not saved.
            if (ownership.hasBaseline && ownership.expected) ours.insert(*ownership.expected);
            if (old) ours.insert(old->value);
            vault_.recordPendingSignOut(ours);
        }
        // The entry is deleted if it equals the baseline or the selected cookie. With baseline "a"
        // and selection "b", a stored "c" belongs to someone else and stays.
        const bool owned =
            vaultValue && ((ownership.hasBaseline && ownership.expected && *vaultValue == *ownership.expected) ||
                           (old && *vaultValue == old->value));
        if (owned) {
            values.insert(*vaultValue);
            // If removal fails, the sign-out is recorded for that value instead.
            if (!vault_.remove()) vault_.recordPendingSignOut({*vaultValue});
        }
    }
    // Taken as the clean-up's limit: once a new session moves the generation on, the clean-up
    // stops deleting.
    const std::uint64_t generation = transport_->generation();
    for (const auto& cookie : sharedCookies_.allCookies()) {
        // Host and value must both match, so another site's cookie with the same value is kept.
        if (ZorvaneShareSessionCredentials::isHostCookie(cookie, settings_.defaultHost()) && values.count(cookie.value)) {
            sharedCookies_.deleteCookie(cookie);
        }
    }
    {
        std::lock_guard lock(mutex_);
        // The values stay remembered until a clean-up has gone through the web view. If this one
        // is stopped early, the next sign-out tries them again.
        heldSessionValues_.insert(values.begin(), values.end());
    }
    startCookieCleanup(generation, std::move(values));
}

// Deletes the given values from the web view in the background. The task uses this client's
// members, so it is held in cookieCleanupTask_, and the destructor cancels it.
void ZorvaneShareClient::startCookieCleanup(std::uint64_t generation, std::set<std::string> values) {
    auto task = std::make_shared<Task<void>>(Task<void>::detached([this, generation, values] {
        const std::vector<HttpCookie> cookies = webViewCookies_.allCookies();
        const auto stillCurrent = [&] { return transport_->generation() == generation && !isCurrentTaskCancelled(); };
        if (!stillCurrent()) return;
        for (const auto& cookie : cookies) {
            if (!ZorvaneShareSessionCredentials::isSessionCookie(cookie, settings_.defaultHost()) ||
                !values.count(cookie.value)) {
                continue;
            }
            // Asked again before each deletion, because a new sign-in may begin while the loop
            // runs and its cookies must be left alone.
            if (!stillCurrent()) return;
            webViewCookies_.deleteCookie(cookie);
        }
        // Every value is gone from the web view; a later clean-up need not look for them again.
        std::lock_guard lock(mutex_);
        for (const auto& value : values) heldSessionValues_.erase(value);
    }));
    std::shared_ptr<Task<void>> previous;
    {
        std::lock_guard lock(mutex_);
        // The new task is stored before the old one is cancelled, so later waiters find the new
        // one.
        previous = std::exchange(cookieCleanupTask_, std::move(task));
    }
    // Released outside the lock: the old clean-up ends at its next check and is joined here.
    if (previous) previous->cancel();
}

void ZorvaneShareClient::waitForCookieCleanup() {
    std::shared_ptr<Task<void>> task;
    {
        std::lock_guard lock(mutex_);
        task = cookieCleanupTask_;
    }
    // Waited for without mutex_, which the clean-up needs in order to finish. The copied pointer
    // keeps the task alive if another clean-up replaces it meanwhile.
    if (task) task->wait();
}

std::shared_future<void> ZorvaneShareClient::cookieCleanup() const {
    std::lock_guard lock(mutex_);
    // Before the first clean-up this is a future whose valid() is false, and it must not be waited
    // on.
    return cookieCleanupTask_ ? cookieCleanupTask_->future() : std::shared_future<void>();
}

void ZorvaneShareClient::handleTransportInvalidated() {
    // Credentials are cleared first, so the owner's callback finds the client already signed out.
    clearSession();
    std::function<void()> callback;
    {
        std::lock_guard lock(mutex_);
        callback = onSessionInvalidated_;
    }
    if (callback) mainExecutor_.post(std::move(callback));
}

void ZorvaneShareClient::invalidateSession() {
    // Only the request's own session ends: a late 401 of an old request leaves the next one alone.
    if (transport_->invalidateIfCurrent(transport_->requestGeneration())) transport_->notifyInvalidated();
    // Returns after the clean-up has ended, so a sign-in that follows does not run alongside it.
    waitForCookieCleanup();
}

// ---- request executor and JSON calls ----

std::vector<std::uint8_t> ZorvaneShareClient::execute(const Url& url, const std::string& method,
                                                      std::optional<std::vector<std::uint8_t>> body,
                                                      const HttpHeaders& headers, int attempts,
                                                      std::uint64_t maxBodyBytes) {
    // Zero or a negative number still gives one attempt.
    const int budget = std::max(1, attempts);
    ZorvaneShareAuthenticatedTransport& transport = *transport_;
    for (int attempt = 1;; ++attempt) {
        checkCancellation();
        try {
            // Built anew for each attempt, because the transport takes the request by move; the
            // body is copied for the same reason.
            HttpRequest request(method, url);
            request.timeout = std::chrono::seconds(60);
            request.maxBodyBytes = maxBodyBytes;
            if (body) request.setBody(*body);
            for (const auto& [name, value] : headers.fields()) request.headers.set(name, value);
            HttpResponse response = transport.send(std::move(request));
            if (response.status >= 200 && response.status <= 299) {
                // The answer may have renewed the session cookie, so it is selected and saved
                // before the body is handed back.
                captureSessionCookie();
                return std::move(response.body);
            }
            if (ZorvaneShareAuthenticatedTransport::isLoginPath(response.url.path()) || response.status == 401) {
                invalidateSession();
                throw ZorvaneShareError::notAuthenticated();
            }
            // The transport hands back only answers up to 399; what is left here is a 1xx or a 3xx
            // it did not follow, and its body reads by the same rule as every other failure.
            throw ZorvaneShareError::badResponse(response.status,
                                                 ZorvaneShareAuthenticatedTransport::errorBodyText(response.body),
                                                 std::string(response.body.begin(), response.body.end()));
        } catch (const CancellationError&) {
            // A cancellation ends the loop at once, whatever attempts are left.
            throw CancellationError();
        } catch (const ZorvaneShareError& error) {
            if (error.kind() == ZorvaneShareError::Kind::notAuthenticated) throw;
            // Error answers are repeated just for statuses that count as retryable. Other
            // failures, such as an invalid response or a network error, are retried until the
            // budget is spent. The method plays no part in this, so a request that must not be
            // repeated needs a budget of 1.
            if (error.kind() == ZorvaneShareError::Kind::badResponse && !isRetryableHTTPStatus(error.status())) throw;
            if (attempt >= budget) throw;
        } catch (...) {
            if (attempt >= budget) throw;
        }
        // With a budget of 2, a first failure waits retryDelay(1) and tries again; a second one
        // throws above without waiting.
        sleepFor(retryDelay(attempt), clock_);
    }
}

Url ZorvaneShareClient::resolvePath(std::string_view path) const {
    try {
        // A URL failure is turned into the client's own error kind, so callers handle one error
        // type.
        return settings_.origin.resolve(path);
    } catch (const UrlError&) {
        throw ZorvaneShareError::invalidResponse("request path cannot be resolved against the server origin");
    }
}

Url ZorvaneShareClient::apiURL(std::initializer_list<std::string_view> segments,
                               const std::vector<std::pair<std::string, std::string>>& queryItems) const {
    try {
        // Segments are passed separately, not joined into one string, so the URL type handles each
        // identifier as a segment of its own.
        Url url = settings_.origin.appendingPathSegments(std::vector<std::string_view>(segments));
        for (const auto& [name, value] : queryItems) url = url.appendingQueryItem(name, value);
        return url;
    } catch (const UrlError&) {
        throw ZorvaneShareError::invalidResponse("identifier cannot be used in a request path");
    }
}

std::vector<std::uint8_t> ZorvaneShareClient::requestJSONBody(const Url& url, const std::string& method, bool csrf) {
    HttpHeaders headers;
    if (csrf) {
        const auto token = transport_->csrfToken();
        // The token must already be known from an earlier identity fetch. The value set here may
        // be replaced when the transport stamps the request.
        if (!token) throw ZorvaneShareError::csrfMissing();
        headers.set(std::string(csrfHeader), *token);
    }
    // The scope ties both attempts to one generation, so a retry after a session change is
    // cancelled instead of being sent for the next user.
    return transport_->withRequestScope([&] { return execute(url, method, std::nullopt, headers, 2); });
}

// ---- connect ----

void ZorvaneShareClient::resetForNewSession() {
    // The transport moves first, then the credentials are dropped. In the other order, a late
    // answer could select its old cookie after the reset. heldSessionValues_ is kept for the next
    // sign-out.
    transport_->reset();
    std::lock_guard lock(mutex_);
    sessionCredentials_ = {};
    credentialOwnership_ = {};
}

// Starts a session from a given cookie, the web view or the saved one. A given cookie is installed
// before the wait for the clean-up; the other two are read after it.
std::vector<ZorvaneShareSpace> ZorvaneShareClient::connect(const ZorvaneShareSessionSource& source) {
    checkCancellation();
    if (source.kind() == ZorvaneShareSessionSource::Kind::cookie) {
        const HttpCookie& cookie = *source.sessionCookie();
        resetForNewSession();
        {
            std::lock_guard lock(mutex_);
            selectCookieLocked(transport_->generation(), cookie);
        }
        (void)persistSessionCookie(cookie, !isIsolated(), true);
        const auto session = transport_->checkedSession(transport_->requestGeneration());
        if (CookieStore* store = session->cookieStore()) store->setCookie(cookie);
    }

    // Read after the reset for a given cookie, so the check below compares against the new
    // session.
    const std::uint64_t generation = transport_->generation();
    waitForCookieCleanup();
    checkGenerationOnly(generation);

    switch (source.kind()) {
        case ZorvaneShareSessionSource::Kind::webView:
            resetForNewSession();
            // Takes a new baseline, because this is a new sign-in that may replace what the vault
            // holds.
            importWebSessionCookie(true);
            break;
        case ZorvaneShareSessionSource::Kind::cookie:
            break;
        case ZorvaneShareSessionSource::Kind::saved: {
            bool keep = false;
            {
                std::lock_guard lock(mutex_);
                // A session that already has a cookie is continued as it is. Otherwise the reset
                // gives a new generation and clears the invalidated flag, without which
                // prepareSessionCookie() would throw.
                keep = sessionCredentials_.generation == generation && sessionCredentials_.selectedCookie;
            }
            if (!keep) resetForNewSession();
            prepareSessionCookie();
            break;
        }
    }
    return transport_->withRequestScope([&] { return confirmSessionAndListSpaces(); });
}

std::vector<ZorvaneShareSpace> ZorvaneShareClient::confirmSessionAndListSpaces() {
    // The identity fetch is the proof that the server accepts the cookie. The cookie is captured
    // afterwards, since that answer may have renewed it.
    transport_->refreshIdentity();
    captureSessionCookie();
    return spaces();
}

// ---- sign-out ----

void ZorvaneShareClient::logout() {
    if (isIsolated()) {
        {
            std::lock_guard lock(mutex_);
            sessionCredentials_ = {};
        }
        // An isolated client ends locally: no server logout is sent, and the vault is not touched.
        transport_->invalidate();
        return;
    }
    // The token and account id are read here because invalidate() drops them, and the server
    // logout still needs both.
    const std::optional<std::string> csrfToken = transport_->csrfToken();
    const std::optional<std::string> accountID = transport_->accountID();
    // Taken before invalidate(), which replaces the HTTP session and its cookies.
    const std::vector<HttpCookie> cookies = originCookies(transport_->session());
    // invalidate() does not run the invalidation callback, so clearSession() is called directly
    // below and the owner gets no notice of a sign-out it asked for.
    transport_->invalidate();
    // Uploads and a create still in doubt belong to the account that signed out.
    uploadStore_.removeAll();
    downloadLinkCreateStore_.removeAll();
    clearSession();
    // Without cookies the server could not tell which session to end, so no logout is sent.
    if (!cookies.empty()) startServerLogout(csrfToken, accountID, cookieHeaderValue(cookies));
}

void ZorvaneShareClient::startServerLogout(std::optional<std::string> csrfToken, std::optional<std::string> accountID,
                                           std::string cookieHeader) {
    HttpSessionConfiguration configuration = baseConfiguration_;
    // Cookies are off because the old session's header is set by hand on both requests, and
    // nothing from the answers should be stored.
    configuration.handlesCookies = false;
    configuration.requestTimeout = std::chrono::seconds(20);
    const Url identityURL = settings_.origin.appendingPathSegments({"api", "me"});
    const Url logoutURL = settings_.origin.appendingPathSegments({"api", "auth", "logout"});

    // Only values are captured: the logout outlives this client.
    auto task = ZorvaneShareServerLogouts::shared().start([configuration = std::move(configuration), identityURL,
                                                           logoutURL, csrfToken, accountID,
                                                           cookieHeader = std::move(cookieHeader)] {
        HttpSession session(configuration);
        // The old session's cookie goes only to the origin: no redirect is followed.
        std::optional<std::string> token;
        try {
            HttpRequest request("GET", identityURL);
            request.timeout = std::chrono::seconds(60);
            request.redirects = RedirectPolicy::refuse;
            request.headers.set("Cookie", cookieHeader);
            const HttpResponse response = session.send(request);
            // Asks for the current token first, as the captured one may be outdated or missing.
            if (response.status == 200) {
                const nlohmann::json document =
                    nlohmann::json::parse(response.body.begin(), response.body.end(), nullptr, false);
                if (document.is_object()) {
                    const auto id = document.find("id");
                    // If "a1" signed out and the answer names "b2", the new token is not taken.
                    // Without a known account the answer is accepted as it is.
                    const bool sameAccount =
                        !accountID || (id != document.end() && id->is_string() && id->get<std::string>() == *accountID);
                    const auto csrf = document.find("csrf");
                    if (sameAccount && csrf != document.end() && csrf->is_string()) token = csrf->get<std::string>();
                }
            }
        } catch (const std::exception&) {
            // Best effort: the captured token is used instead.
        }
        if (!token) token = csrfToken;
        // With neither a new nor a captured token, the logout request is skipped.
        if (token) {
            try {
                HttpRequest request("POST", logoutURL);
                request.timeout = std::chrono::seconds(60);
                request.redirects = RedirectPolicy::refuse;
                request.setBody(std::string_view("{}"));
                request.headers.set("Content-Type", "application/json");
                request.headers.set("Cookie", cookieHeader);
                request.headers.set(std::string(csrfHeader), *token);
                (void)session.send(request);
            } catch (const std::exception&) {
                // The user is signed out locally whatever the server answers.
            }
        }
        session.finishTasksAndInvalidate();
    });
    std::lock_guard lock(mutex_);
    // Weak pointers let the client wait for a logout without keeping it alive; finished ones are
    // dropped whenever a new one is added.
    std::erase_if(serverLogoutTasks_, [](const std::weak_ptr<Task<void>>& running) { return running.expired(); });
    serverLogoutTasks_.push_back(std::move(task));
}

void ZorvaneShareClient::waitForServerLogout() {
    std::vector<std::weak_ptr<Task<void>>> tasks;
    {
        std::lock_guard lock(mutex_);
        tasks = serverLogoutTasks_;
    }
    for (const auto& weak : tasks) {
        // An expired pointer means that the logout is already gone. The waits run without mutex_,
        // so other calls are not held up by the network.
        if (const auto task = weak.lock()) task->wait();
    }
}

}  // namespace kestrune
