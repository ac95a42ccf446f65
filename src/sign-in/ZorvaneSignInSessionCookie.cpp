/*
 * Picks the session cookie out of a sign-in answer and refuses it unless it fits the service.
 * from() goes through the cookies that responseCookies() could parse and has isAcceptable() judge
 * the first one with the session's name.
 */
#include "sign-in/ZorvaneSignInSessionCookie.hpp"

#include "platform/text/AsciiText.hpp"
#include "sign-in/ZorvanePasskeyError.hpp"

namespace kestrune {

std::vector<HttpCookie> ZorvaneSignInSessionCookie::responseCookies(const HttpResponse& response, Date now) {
    std::vector<HttpCookie> cookies;
    for (const auto& line : response.headers.values("Set-Cookie")) {
        // A line the parser rejects is left out, so an unparsable session cookie ends in
        // noSessionCookie, not in the origin error.
        if (auto cookie = HttpCookie::parseSetCookie(line, response.url, now)) cookies.push_back(std::move(*cookie));
    }
    return cookies;
}

bool ZorvaneSignInSessionCookie::isAcceptable(const HttpCookie& cookie, std::string_view serviceHost, Date now) {
    return cookie.hostOnly && asciiLowercased(cookie.domain) == asciiLowercased(serviceHost) && !cookie.value.empty() &&
           cookie.secure && cookie.path == "/" && cookie.httpOnly && !cookie.isExpired(now);
}

HttpCookie ZorvaneSignInSessionCookie::from(const HttpResponse& response, std::string_view serviceHost, Date now) {
    for (auto& cookie : responseCookies(response, now)) {
        if (cookie.name != name) continue;
        // The first match decides: a later cookie of the same name is not tried, even if it would
        // pass.
        if (!isAcceptable(cookie, serviceHost, now)) {
            throw ZorvanePasskeyError::invalidResponse("session cookie origin is invalid");
        }
        return cookie;
    }
    throw ZorvanePasskeyError::noSessionCookie();
}

}  // namespace kestrune
