#pragma once

#include "platform/net/HttpResponse.hpp"
#include "platform/net/Url.hpp"

namespace kestrune {

// The check both passkey clients run on each answer. The answer must come from `origin` itself
// (scheme and host without case, the port as written: an explicit ":443" is another origin). A
// 2xx passes. Redirects are never followed, since they would carry the body (a code and its
// verifier, a signed assertion) to the redirect's target: a 3xx whose Location leaves the origin
// fails with invalidResponse("unexpected response origin"). Any other status fails with server()
// carrying the body's {"detail":{"code":…}} code, else "HTTP " and the status.
void validatePasskeyResponse(const HttpResponse& response, const Url& origin);

}  // namespace kestrune
