/*
 * Signs in through a passkey page in the system browser and trades the code it returns for a
 * session cookie. signIn() makes a state and a verifier, registers the state with the router,
 * opens the page and blocks until its attempt has a result. The result comes from the router's
 * callback, a browser failure, a cancellation or a newer signIn(), all through the shared Core,
 * whose mutex guards which attempt is active. A callback URL is then validated against the state,
 * and its code is sent with the verifier to the exchange endpoint.
 */
#include "sign-in/ZorvaneWebPasskeyLoginClient.hpp"

#include "platform/concurrency/TaskContext.hpp"
#include "platform/crypto/SecureRandom.hpp"
#include "platform/crypto/Sha256.hpp"
#include "platform/time/Date.hpp"
#include "sign-in/Base64URL.hpp"
#include "platform/net/UriReference.hpp"
#include "sign-in/ZorvanePasskeyError.hpp"
#include "sign-in/ZorvanePasskeyResponseCheck.hpp"
#include "sign-in/ZorvaneSignInSessionCookie.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>
#include <variant>
#include <vector>

namespace kestrune {

namespace {

HttpSessionConfiguration exchangeConfiguration(HttpSessionConfiguration configuration) {
    // No cookie goes with the exchange and none is kept: the answer's cookie is the caller's.
    configuration.handlesCookies = false;
    configuration.cookieStore = nullptr;
    configuration.requestTimeout = std::chrono::seconds(30);
    configuration.resourceTimeout = std::chrono::seconds(60);
    return configuration;
}

[[noreturn]] void unexpectedCallback() {
    throw ZorvanePasskeyError::invalidResponse("unexpected passkey callback");
}

[[noreturn]] void callbackValidationFailed() {
    throw ZorvanePasskeyError::invalidResponse("passkey callback validation failed");
}

}  // namespace

// Held by shared_ptr because callbacks given to the router and the browser may run after the
// client is gone; they keep weak pointers and do nothing once it has expired. The browser and
// router are plain references and must outlive this object.
struct ZorvaneWebPasskeyLoginClient::Core {
    using Result = std::variant<std::string, std::exception_ptr>;

    struct Attempt {
        // Stays 0 until signIn() has the router's number, so an attempt that ends earlier cannot
        // pass the real one to forget(); signIn() does that itself.
        std::uint64_t registration = 0;
        // Written once, under the mutex, by whichever of finish() and open() ends the attempt;
        // signIn() waits for it.
        std::optional<Result> result;
    };

    Core(Url origin, SystemBrowser& browser, HttpSessionConfiguration configuration, WebPasskeyCallbackRouter& router)
        : origin(std::move(origin)), browser(browser), router(router), exchangeSession(exchangeConfiguration(configuration)) {}

    // Ends `attempt` once: later results of an ended attempt are dropped.
    void finish(const std::shared_ptr<Attempt>& attempt, Result result) {
        std::uint64_t registration = 0;
        {
            std::lock_guard lock(mutex);
            // The attempt is null when a weak pointer has expired or finishActive() found nothing
            // open. Comparing with active is what makes the first result win.
            if (!attempt || active != attempt) return;
            active.reset();
            registration = attempt->registration;
            attempt->result = std::move(result);
        }
        // Called after the lock is released: a router that called back into finish() from here
        // would otherwise deadlock, as the mutex is not recursive.
        router.forget(registration);
        // Several signIn() calls may be waiting, each for its own attempt, so waking just one
        // could miss the right one.
        changed.notify_all();
    }

    // Makes `attempt` the open one; the one it replaces ends with `cancelled`.
    void open(const std::shared_ptr<Attempt>& attempt) {
        std::uint64_t registration = 0;
        {
            std::lock_guard lock(mutex);
            // The swap and the old attempt's result happen under one lock, so no late callback can
            // slip in between and end the old attempt differently.
            const auto previous = std::exchange(active, attempt);
            if (!previous) return;
            previous->result = cancelled();
            registration = previous->registration;
        }
        router.forget(registration);
        changed.notify_all();
    }

    void finishActive(Result result) {
        std::shared_ptr<Attempt> attempt;
        {
            std::lock_guard lock(mutex);
            attempt = active;
        }
        // finish() takes the mutex itself, so the lock above must be gone by now. If a newer
        // attempt opened in between, finish() sees the mismatch and drops the result, leaving the
        // newer one alone.
        finish(attempt, std::move(result));
    }

    static Result cancelled() { return std::make_exception_ptr(ZorvanePasskeyError::cancelled()); }

    const Url origin;
    SystemBrowser& browser;
    WebPasskeyCallbackRouter& router;
    HttpSession exchangeSession;
    mutable std::mutex mutex;
    // The _any variant is needed because its wait() can take a stop token; std::condition_variable
    // has no such overload.
    std::condition_variable_any changed;
    std::shared_ptr<Attempt> active;
};

ZorvaneWebPasskeyLoginClient::ZorvaneWebPasskeyLoginClient(Url origin, SystemBrowser& browser,
                                                           HttpSessionConfiguration sessionConfiguration,
                                                           WebPasskeyCallbackRouter& router)
    : core_(std::make_shared<Core>(std::move(origin), browser, std::move(sessionConfiguration), router)) {}

ZorvaneWebPasskeyLoginClient::~ZorvaneWebPasskeyLoginClient() {
    cancelActiveAttempt();
}

const Url& ZorvaneWebPasskeyLoginClient::origin() const {
    return core_->origin;
}

void ZorvaneWebPasskeyLoginClient::cancelActiveAttempt() {
    core_->finishActive(Core::cancelled());
}

bool ZorvaneWebPasskeyLoginClient::hasActiveAttempt() const {
    std::lock_guard lock(core_->mutex);
    return core_->active != nullptr;
}

HttpCookie ZorvaneWebPasskeyLoginClient::signIn() {
    const std::string state = makeRandomToken(tokenBytes);
    const std::string verifier = makeRandomToken(tokenBytes);
    // Only the verifier's hash goes to the browser. The verifier stays in this call until the
    // exchange, where the server can match it to the challenge, as in PKCE.
    const Url pageURL = passkeyPageURL(core_->origin, state, codeChallenge(verifier));

    auto attempt = std::make_shared<Core::Attempt>();
    // Opened before the state is registered, so a callback that comes at once finds its attempt
    // active. In the other order finish() would drop it and this call would go on waiting.
    core_->open(attempt);
    // The router holds the client weakly: a callback that comes after the client is gone is dropped.
    std::weak_ptr<Core> weakCore = core_;
    std::weak_ptr<Core::Attempt> weakAttempt = attempt;
    const auto registration = core_->router.expect(state, [weakCore, weakAttempt](const std::string& url) {
        if (auto core = weakCore.lock()) core->finish(weakAttempt.lock(), url);
    });
    bool stillOpen = false;
    {
        // The attempt may have ended since open(), through a callback, a cancellation or a newer
        // signIn(). Its registration was still 0 then, so the real one is forgotten below and no
        // page is opened.
        std::lock_guard lock(core_->mutex);
        attempt->registration = registration;
        stillOpen = core_->active == attempt;
    }
    if (!stillOpen) core_->router.forget(registration);

    if (stillOpen) {
        // Looked at before the browser opens, so a task already cancelled shows no page.
        if (isCurrentTaskCancelled()) {
            core_->finish(attempt, Core::cancelled());
        } else {
            // A browser that fails after taking the page ends this attempt, not a later one.
            const auto notOpened = [weakCore, weakAttempt] {
                if (auto core = weakCore.lock()) {
                    core->finish(weakAttempt.lock(), std::make_exception_ptr(ZorvanePasskeyError::browserNotOpened()));
                }
            };
            // A false return and a later failure run the same function; should both happen,
            // finish() ignores the second.
            if (!core_->browser.open(pageURL.toString(), notOpened)) notOpened();
        }
    }

    Core::Result result;
    {
        std::unique_lock lock(core_->mutex);
        const std::stop_token stop = currentStopToken();
        // Waits on this attempt's own result, not on active, which may already belong to another
        // call. A stop request also ends the wait, leaving the result empty.
        core_->changed.wait(lock, stop, [&] { return attempt->result.has_value(); });
        if (!attempt->result) {
            // finish() needs the mutex, so it is released for the call. A callback that arrives in
            // that gap wins: finish() then drops the cancellation, and the sign-in goes on with
            // the URL.
            lock.unlock();
            core_->finish(attempt, Core::cancelled());
            lock.lock();
        }
        // A newer signIn() may have ended this attempt before it was ever stored as active.
        result = attempt->result.value_or(Core::cancelled());
    }
    if (auto* error = std::get_if<std::exception_ptr>(&result)) std::rethrow_exception(*error);

    const std::string code = validateCallback(std::get<std::string>(result), state);

    HttpRequest request("POST", core_->origin.appendingPathSegments({"api", "auth", "app", "passkey", "exchange"}));
    request.timeout = std::chrono::seconds(60);
    request.redirects = RedirectPolicy::returnRedirect;
    request.headers.set("Content-Type", "application/json");
    request.headers.set("Accept", "application/json");
    request.setBody(nlohmann::json{{"code", code}, {"code_verifier", verifier}, {"redirect_uri", redirectURI}}.dump());
    const HttpResponse response = core_->exchangeSession.send(request);
    validatePasskeyResponse(response, core_->origin);
    return ZorvaneSignInSessionCookie::from(response, core_->origin.host(), Date::now());
}

// Checks the shape first, then the contents, each with its own error text. The URL must have the
// expected scheme and path, no authority and no fragment.
std::string ZorvaneWebPasskeyLoginClient::validateCallback(std::string_view url, std::string_view expectedState) {
    const auto reference = UriReference::split(url);
    if (!reference || reference->lowercaseScheme() != callbackScheme) unexpectedCallback();
    if (reference->authority) unexpectedCallback();
    if (reference->path != callbackPath) unexpectedCallback();
    if (reference->fragment) unexpectedCallback();

    const auto items = reference->queryItems();
    // With exactly two items, one named code and one named state, duplicates and extras are ruled
    // out: "code=a&code=b" fails, while "state=s&code=a" passes, as either order is allowed.
    if (items.size() != 2) callbackValidationFailed();
    const bool codeAndState = (items[0].first == "code" && items[1].first == "state") ||
                              (items[0].first == "state" && items[1].first == "code");
    if (!codeAndState) callbackValidationFailed();
    const auto& code = items[0].first == "code" ? items[0].second : items[1].second;
    const auto& state = items[0].first == "state" ? items[0].second : items[1].second;
    if (code.empty() || code.size() > maxCodeBytes) callbackValidationFailed();
    // Ties the callback to this sign-in: a code that arrives with another attempt's state is
    // refused.
    if (!constantTimeEquals(state, expectedState)) callbackValidationFailed();
    return code;
}

// byteCount is the number of random bytes before encoding, so the returned text is longer. If the
// generator fails, the zero-filled buffer is never encoded.
std::string ZorvaneWebPasskeyLoginClient::makeRandomToken(std::size_t byteCount) {
    std::vector<std::uint8_t> bytes(byteCount, 0);
    try {
        secureRandomFill(bytes);
    } catch (const std::runtime_error&) {
        throw ZorvanePasskeyError::invalidResponse("secure random generation failed");
    }
    return base64URLEncode(bytes);
}

// Hashes the verifier's characters as they are later sent in "code_verifier", not the random bytes
// behind them; hashing the bytes would give a challenge the server cannot reproduce.
std::string ZorvaneWebPasskeyLoginClient::codeChallenge(std::string_view verifier) {
    const auto digest =
        Sha256::of(std::span(reinterpret_cast<const std::uint8_t*>(verifier.data()), verifier.size()));
    return base64URLEncode(digest);
}

// Goes through the whole text even after a mismatch, so the time taken does not show where the
// first difference lies; only unequal lengths return early. For "ab" and "ac" the last bytes give
// 0x62 ^ 0x63 = 0x01, which stays set in the result.
bool ZorvaneWebPasskeyLoginClient::constantTimeEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return difference == 0;
}

// The "S256" method names the SHA-256 hashing done in codeChallenge(), so the two must change
// together. The redirect_uri is the same one the exchange repeats.
Url ZorvaneWebPasskeyLoginClient::passkeyPageURL(const Url& origin, std::string_view state, std::string_view challenge) {
    try {
        return origin.appendingPathSegments({"auth", "passkey"})
            .appendingQueryItem("state", state)
            .appendingQueryItem("code_challenge", challenge)
            .appendingQueryItem("code_challenge_method", "S256")
            .appendingQueryItem("redirect_uri", redirectURI);
    } catch (const UrlError&) {
        throw ZorvanePasskeyError::invalidResponse("could not construct passkey URL");
    }
}

}  // namespace kestrune
