// The signed media address of an item's original, asked for without downloading anything.
#include "share-client/ZorvaneShareClient.hpp"

#include "platform/text/AsciiText.hpp"

#include "platform/concurrency/TaskContext.hpp"

#include <algorithm>
#include <chrono>

namespace kestrune {

Url ZorvaneShareClient::signedMediaViewURL(const std::string& itemID) {
    ZorvaneShareAuthenticatedTransport& transport = *transport_;
    const std::uint64_t generation = transport.requestGeneration();
    transport.checkScope(generation);

    HttpRequest request("GET", apiURL({"api", "items", itemID, "view"}));
    request.timeout = std::chrono::seconds(20);
    // Only the redirect's headers matter: the body of whatever answers is never read.
    request.redirects = RedirectPolicy::returnRedirect;
    request.headersOnly = true;

    const auto unexpected = [] {
        return ZorvaneShareError::invalidResponse("metadata authorization did not return the expected media redirect");
    };
    // Sent like every other request of the session: on that generation's own HTTP session, with
    // its cookies handed over afterwards and a signed-out answer (401, the sign-in page) ending
    // the session by the transport's one rule. Only the status left over is read differently.
    std::optional<HttpResponse> answer;
    try {
        answer.emplace(transport.send(std::move(request)));
    } catch (const ZorvaneShareError& error) {
        if (error.kind() == ZorvaneShareError::Kind::badResponse) throw unexpected();
        throw;
    }
    const HttpResponse& response = *answer;

    if (response.status != 303 || !response.redirectLocation) throw unexpected();
    const Url& candidate = *response.redirectLocation;
    const std::string expectedPrefix = "/media/view/";
    const std::string& path = candidate.path();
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
