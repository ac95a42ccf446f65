// Detailed metadata of remote items: the server's endpoint, and byte ranges of the original on
// servers without it.
#include "share-client/ZorvaneShareClient.hpp"

#include "media-cache/ZorvaneMediaMetadataReader.hpp"
#include "media-cache/ZorvaneMetadataRangeError.hpp"
#include "media-cache/ZorvaneMetadataRangeTransport.hpp"
#include "media-cache/ZorvaneShareMetadataEndpoint.hpp"

#include <chrono>
#include <string_view>

namespace kestrune {

namespace {

// The metadata answer is a small JSON document; nothing larger is read into memory.
constexpr std::uint64_t kMaximumMetadataAnswerBytes = 1 << 20;

}  // namespace

std::vector<std::uint8_t> ZorvaneShareClient::readMetadataRange(const Url& url, std::int64_t offset, std::int64_t length,
                                                                std::int64_t total) {
    if (!ZorvaneMetadataRangeTransport::isValidRange(offset, length, total)) {
        throw ZorvaneMetadataRangeError::unavailable(ZorvaneMetadataRangeError::kInvalidRange);
    }
    return ZorvaneMetadataRangeTransport::read(url, offset, length, total, baseConfiguration_);
}

ZorvaneMediaMetadata ZorvaneShareClient::readDetailedMetadata(const ZorvaneShareItem& item) {
    if (!item.size || *item.size < 1) {
        throw ZorvaneMetadataRangeError::unavailable(ZorvaneMetadataRangeError::kByteCountUnavailable);
    }
    const std::int64_t total = *item.size;
    const Url url = signedMediaViewURL(item.id);
    const auto kind = ZorvaneMediaMetadataReader::kindFor(item.displayName(), item.isImage(), item.isVideo());
    return ZorvaneMediaMetadataReader::read(kind, total, [&](std::int64_t offset, std::int64_t length) {
        return readMetadataRange(url, offset, length, total);
    });
}

ZorvaneMediaMetadata ZorvaneShareClient::serverMetadata(const ZorvaneShareItem& item) {
    prepareSessionCookie();
    ZorvaneShareAuthenticatedTransport& transport = *transport_;
    return ZorvaneShareMetadataEndpoint::waitingWhileBusy(clock_, [&] {
        return transport.withRequestScope([&]() -> ZorvaneMediaMetadata {
            // One encoded path segment for the identifier, whatever it holds.
            HttpRequest request("GET", apiURL({"api", "items", item.id, "metadata"}));
            request.headers.set("Accept", "application/json");
            request.timeout = std::chrono::seconds(25);
            // A redirect is not followed: it arrives as its own status (the transport still
            // recognises one to the sign-in page).
            request.redirects = RedirectPolicy::returnRedirect;
            request.maxBodyBytes = kMaximumMetadataAnswerBytes;
            std::optional<HttpResponse> answer;
            try {
                answer.emplace(transport.send(std::move(request)));
            } catch (const ZorvaneShareError& error) {
                if (ZorvaneShareMetadataEndpoint::shouldFallBack(error)) return readDetailedMetadata(item);
                throw;
            }
            const std::string_view body(reinterpret_cast<const char*>(answer->body.data()), answer->body.size());
            return ZorvaneShareMetadataEndpoint::interpretAnswer(item.id, answer->status,
                                                                 answer->headers.value("Retry-After"), body);
        });
    });
}

}  // namespace kestrune
