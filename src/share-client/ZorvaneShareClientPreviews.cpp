// Preview images of remote items: the item preview with its repair, and images at URLs the
// server handed out.
#include "share-client/ZorvaneShareClient.hpp"

#include "platform/text/AsciiText.hpp"
#include "share-client/ZorvaneShareMediaAccess.hpp"
#include "share-client/ZorvaneSharePreviewFetch.hpp"
#include "transfers/ZorvaneShareURLPolicies.hpp"

#include <chrono>
#include <string>

namespace kestrune {

namespace {

constexpr int kItemPreviewAttempts = 2;
constexpr int kRepairAttempts = 4;
// Counts whole rounds of withRetryingRequestScope, unlike the two counts above, which are passed
// to execute.
constexpr int kPreviewImageAttempts = 5;

// Looks for the JPEG start marker FF D8 and the FF that opens the next marker. The size test comes
// first so that the indexing stays in range; an empty or three-byte body is simply not a JPEG.
bool isJPEG(const std::vector<std::uint8_t>& body) {
    return body.size() >= 4 && body[0] == 0xFF && body[1] == 0xD8 && body[2] == 0xFF;
}

}  // namespace

std::vector<std::uint8_t> ZorvaneShareClient::fetchPresentationPreview(const std::string& itemID, bool thumbnail) {
    std::vector<std::pair<std::string, std::string>> query;
    if (thumbnail) query.emplace_back("size", "thumb");
    const Url url = apiURL({"api", "items", itemID, "preview"}, query);
    // Calls execute directly instead of executeInScope, which has no parameter for the
    // maximumPreviewBytes limit.
    std::vector<std::uint8_t> body = transport_->withRequestScope([&] {
        return execute(url, "GET", std::nullopt, HttpHeaders{{"Accept", "image/jpeg"}}, kItemPreviewAttempts,
                       maximumPreviewBytes);
    });
    // A successful status is not enough: a body in another format is turned into invalidResponse
    // here, before previewData can receive it as an image.
    if (!isJPEG(body)) throw ZorvaneShareError::invalidResponse("presentation preview is not JPEG data");
    return body;
}

std::vector<std::uint8_t> ZorvaneShareClient::presentationPreview(const std::string& itemID, bool thumbnail) {
    return withGatedRequestScope(*transport_, [&] { return fetchPresentationPreview(itemID, thumbnail); });
}

void ZorvaneShareClient::repairPreview(const std::string& itemID) {
    const std::string token = requireCsrfToken();
    // The two bytes are the empty JSON object "{}", matching the JSON content type set by
    // jsonMutationHeaders.
    executeInScope(apiURL({"api", "items", itemID, "preview", "repair"}), "POST",
                   std::vector<std::uint8_t>{'{', '}'}, jsonMutationHeaders(token), kRepairAttempts);
}

std::vector<std::uint8_t> ZorvaneShareClient::previewData(const ZorvaneShareItem& item, bool thumbnail) {
    // Revision and size tie the prefix to one state of the item: revision 3 with 2048 bytes gives
    // "3-2048", and a new revision gives another prefix. Missing values count as 0, so an item
    // with neither gives "0-0".
    const std::string prefix =
        std::to_string(item.previewRevision.value_or(0)) + "-" + std::to_string(item.size.value_or(0));
    const std::string itemID = item.id;
    // Fetching and repairing are passed as separate steps, so fetchSharePreviewThroughGate decides
    // whether and when a repair is requested.
    return fetchSharePreviewThroughGate(
        itemID, prefix, [&] { return presentationPreview(itemID, thumbnail); }, [&] { repairPreview(itemID); }, now_);
}

std::vector<std::uint8_t> ZorvaneShareClient::fetchPreviewImageData(const Url& url) {
    // The session cookie is prepared only for an allowed URL on the default host; URLs on other
    // hosts are requested without this step. Both names are lowercased because host names ignore
    // case.
    if (isAllowedShareMediaURL(url, settings_) && asciiLowercased(url.host()) == asciiLowercased(settings_.defaultHost())) {
        prepareSessionCookie();
    }
    HttpRequest request("GET", url);
    request.timeout = std::chrono::seconds(60);
    request.headers.set("Accept", "image/jpeg,image/webp,image/png,image/*;q=0.8");
    request.maxBodyBytes = maximumPreviewBytes;
    ZorvaneShareAllowedHostRedirects(settings_).apply(request);

    std::optional<HttpResponse> answer;
    try {
        answer.emplace(transport_->send(std::move(request)));
    } catch (const ZorvaneShareError& error) {
        // Errors of other kinds keep their meaning and pass through; only a bad status is
        // translated below.
        if (error.kind() != ZorvaneShareError::Kind::badResponse) throw;
        if (error.status() == 401) {
            // The session is ended before the throw, so callers that see notAuthenticated find it
            // already invalidated.
            invalidateSession();
            throw ZorvaneShareError::notAuthenticated();
        }
        if (error.status() == 403) throw ZorvaneShareError::badResponse(403, "preview forbidden");
        throw ZorvaneShareError::badResponse(error.status(), "preview failed");
    }
    // The explicit move is needed because a member of a local object is not moved by a plain
    // return, and the image would be copied.
    if (answer->status >= 200 && answer->status <= 299) return std::move(answer->body);
    // A redirect that was not followed is the final answer.
    throw ZorvaneShareError::badResponse(answer->status, "preview failed");
}

std::vector<std::uint8_t> ZorvaneShareClient::previewImageData(const Url& url, ZorvaneSharePreviewGate* gate) {
    ZorvaneShareAuthenticatedTransport& transport = *transport_;
    return transport.withRetryingRequestScope(kPreviewImageAttempts, clock_, [&]() -> std::vector<std::uint8_t> {
        // Without a gate the fetch runs with no permit, yet still inside the retrying scope.
        if (!gate) return fetchPreviewImageData(url);
        return withGatedRequestScope(transport, [&] { return fetchPreviewImageData(url); }, *gate);
    });
}

std::vector<std::uint8_t> ZorvaneShareClient::remoteImageData(const Url& url) {
    // Checked before a permit is taken or a request is made, so a refused URL costs no attempt.
    if (!isAllowedShareMediaURL(url, settings_)) {
        throw ZorvaneShareError::invalidResponse("preview URL is not allowed");
    }
    // The media permit is taken per attempt: failing URLs waiting out their pauses must not keep
    // every other thumbnail from loading.
    return previewImageData(url, &ZorvaneSharePreviewGate::media());
}

}  // namespace kestrune
