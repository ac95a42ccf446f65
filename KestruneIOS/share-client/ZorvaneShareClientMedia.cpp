// The signed media address of an item's original, asked for without downloading anything.
#include "share-client/ZorvaneShareClient.hpp"

#include "platform/text/AsciiText.hpp"

#include "platform/concurrency/TaskContext.hpp"

#include <algorithm>
#include <chrono>

namespace kestrune {

namespace {

}  // namespace

// Asks the item's view endpoint and returns the address it redirects to without following it.
// Throws notAuthenticated when the server wants a new sign-in, and invalidResponse when the answer
// is not the expected redirect.
Url ZorvaneShareClient::signedMediaViewURL(const std::string& itemID) {
    ZorvaneShareAuthenticatedTransport& transport = *transport_;
    // The later checks and the invalidation are given this number, so they refer to the state
    // before the request.
    const std::uint64_t generation = transport.requestGeneration();
    transport.checkScope(generation);

    HttpRequest request("GET", apiURL({"api", "items", itemID, "view"}));
    request.timeout = std::chrono::seconds(20);
    // Only the redirect's headers matter: the body of whatever answers is never read.
    request.redirects = RedirectPolicy::returnRedirect;
    request.headersOnly = true;

    std::optional<HttpResponse> answer;
    try {
        answer.emplace(transport.session()->send(request));
    } catch (...) {
        // If this check throws, its error leaves in place of the one from send.
        transport.checkScope(generation);
        throw;
    }
    transport.checkScope(generation);
    const HttpResponse& response = *answer;
    captureSessionCookie();

    // A redirect to the login page of our own origin counts as a 401; left to the checks below, it
    // would be reported as an invalid response.
    const bool toLogin = response.redirectLocation && transport.isOriginURL(response.redirectLocation) &&
                         response.redirectLocation->path() == "/login";
    if (response.status == 401 || toLogin) {
        if (transport.invalidateIfCurrent(generation)) transport.notifyInvalidated();
        throw ZorvaneShareError::notAuthenticated();
    }

    const auto unexpected = [] {
        return ZorvaneShareError::invalidResponse("metadata authorization did not return the expected media redirect");
    };
    if (response.status != 303 || !response.redirectLocation) throw unexpected();
    const Url& candidate = *response.redirectLocation;
    const std::string expectedPrefix = "/media/view/";
    const std::string& path = candidate.path();
    // For item abc, /media/view/abc passes and /media/view/abc/x does not. The slash search runs
    // before percent-decoding, so an encoded slash within an ID can still match.
    const bool pathMatches = path.size() > expectedPrefix.size() && path.compare(0, expectedPrefix.size(), expectedPrefix) == 0 &&
                             path.find('/', expectedPrefix.size()) == std::string::npos &&
                             percentDecode(path.substr(expectedPrefix.size())) == itemID;
    if (asciiLowercased(candidate.scheme()) != "https" || asciiLowercased(candidate.host()) != asciiLowercased(settings_.mediaHost) ||
        candidate.port() || candidate.user() || candidate.password() || !pathMatches) {
        throw unexpected();
    }
    return candidate;
}

}  // namespace kestrune
