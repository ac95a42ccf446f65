/*
 * Runs the login as two POSTs that must come in order: beginLogin() stores the ceremony cookie,
 * and finishLogin() takes it out and sends it by hand. Both check the answer with
 * validatePasskeyResponse() before reading anything from it. The mutex guards just the stored
 * cookie and is not held during a request, so overlapping logins share one slot and a later begin
 * displaces the cookie of an earlier one.
 */
#include "sign-in/ZorvanePasskeyLoginClient.hpp"

#include "platform/time/Date.hpp"
#include "share-wire/WireObject.hpp"
#include "sign-in/ZorvanePasskeyError.hpp"
#include "sign-in/ZorvanePasskeyFinishRequests.hpp"
#include "sign-in/ZorvanePasskeyResponseCheck.hpp"
#include "sign-in/ZorvaneSignInSessionCookie.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <utility>

namespace kestrune {

namespace {

// Overrides whatever cookie handling the caller configured, since a cookie store could otherwise
// add cookies beside the one finishLogin() sets by hand.
HttpSessionConfiguration loginConfiguration(HttpSessionConfiguration configuration) {
    configuration.handlesCookies = false;
    configuration.cookieStore = nullptr;
    configuration.requestTimeout = std::chrono::seconds(60);
    configuration.resourceTimeout = std::chrono::seconds(120);
    return configuration;
}

}  // namespace

ZorvanePasskeyLoginClient::ZorvanePasskeyLoginClient(Url origin, HttpSessionConfiguration sessionConfiguration)
    : origin_(std::move(origin)), session_(loginConfiguration(std::move(sessionConfiguration))) {}

HttpRequest ZorvanePasskeyLoginClient::jsonRequest(std::string_view lastSegment) const {
    HttpRequest request("POST", origin_.appendingPathSegments({"api", "auth", "passkey", "login", lastSegment}));
    request.timeout = std::chrono::seconds(60);
    // A followed 307/308 would carry the body (the signed assertion) to the redirect's target.
    request.redirects = RedirectPolicy::returnRedirect;
    request.headers.set("Content-Type", "application/json");
    request.headers.set("Accept", "application/json");
    return request;
}

ZorvanePasskeyCeremonyResponse<ZorvanePasskeyRequestOptions> ZorvanePasskeyLoginClient::beginLogin() {
    {
        // Cleared before sending, so a begin that fails leaves no cookie behind and finishLogin()
        // stops early instead of pairing an old cookie with another ceremony.
        std::lock_guard lock(mutex_);
        ceremonyCookie_.reset();
    }
    HttpRequest request = jsonRequest("begin");
    request.setBody(std::string_view("{}"));
    const HttpResponse response = session_.send(request);
    validatePasskeyResponse(response, origin_);

    ZorvanePasskeyCeremonyResponse<ZorvanePasskeyRequestOptions> ceremony;
    // Both a body that is not JSON and one with wrong fields become invalidResponse. send() stays
    // outside the try, so transport errors pass through unchanged.
    try {
        const auto body = nlohmann::json::parse(response.body.begin(), response.body.end());
        ceremony = ZorvanePasskeyCeremonyResponse<ZorvanePasskeyRequestOptions>::fromJson(body, "");
    } catch (const nlohmann::json::exception& error) {
        throw ZorvanePasskeyError::invalidResponse(error.what());
    } catch (const WireDecodingError& error) {
        throw ZorvanePasskeyError::invalidResponse(error.what());
    }

    // The first cookie of the right name is taken. The ceremony is returned only after its cookie
    // is stored, because finishLogin() cannot run without it.
    for (auto& cookie : ZorvaneSignInSessionCookie::responseCookies(response, Date::now())) {
        if (cookie.name != ceremonyCookieName) continue;
        std::lock_guard lock(mutex_);
        ceremonyCookie_ = std::move(cookie);
        return ceremony;
    }
    throw ZorvanePasskeyError::invalidResponse("server did not set a ceremony cookie");
}

HttpCookie ZorvanePasskeyLoginClient::finishLogin(const std::string& ceremonyID,
                                                  const ZorvanePasskeyAssertionCredential& credential) {
    std::optional<HttpCookie> ceremonyCookie;
    {
        std::lock_guard lock(mutex_);
        // Read and emptied in one step under the lock, so of two concurrent calls only one gets
        // the cookie. If anything below fails, the login has to start again with beginLogin().
        ceremonyCookie = std::exchange(ceremonyCookie_, std::nullopt);
    }
    if (!ceremonyCookie) throw ZorvanePasskeyError::invalidResponse("missing ceremony cookie");

    HttpRequest request = jsonRequest("finish");
    request.headers.set("Cookie", ceremonyCookie->name + "=" + ceremonyCookie->value);
    request.setBody(ZorvanePasskeyLoginFinishRequest{ceremonyID, credential}.toJson().dump());
    const HttpResponse response = session_.send(request);
    validatePasskeyResponse(response, origin_);
    return ZorvaneSignInSessionCookie::from(response, origin_.host(), Date::now());
}

}  // namespace kestrune
