#pragma once

#include "platform/net/HttpCookie.hpp"
#include "platform/net/HttpResponse.hpp"
#include "platform/time/Date.hpp"

#include <string_view>
#include <vector>

namespace kestrune {

// The session cookie a passkey sign-in ends with, taken from the server's answer and checked the
// same way for the browser's code exchange and the in-app login: a cookie that cannot carry the
// session (empty, meant for other hosts, sent in the clear, readable by page scripts) must not
// count as a sign-in.
struct ZorvaneSignInSessionCookie {
    static constexpr std::string_view name = "__Host-zorvane_session";

    // The cookies `response` sets, read by the cookie parser for the response's URL, in order.
    static std::vector<HttpCookie> responseCookies(const HttpResponse& response, Date now);

    // A host-only cookie for `serviceHost` (compared without case), with a value, Secure, Path "/",
    // HttpOnly, and not already expired (a deletion is no session).
    static bool isAcceptable(const HttpCookie& cookie, std::string_view serviceHost, Date now);

    // The first session cookie `response` sets, checked. Throws ZorvanePasskeyError:
    // noSessionCookie when there is none, invalidResponse("session cookie origin is invalid") when
    // it fails the check.
    static HttpCookie from(const HttpResponse& response, std::string_view serviceHost, Date now);
};

}  // namespace kestrune
