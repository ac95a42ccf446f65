// An answer of the metadata endpoint: a status (two bytes), a "Retry-After" value (a length byte,
// 255 meaning none, then its text) and the body, through the client's answer rules.
#include "media-cache/ZorvaneShareMetadataEndpoint.hpp"
#include "media-cache/ZorvaneShareMetadataEndpointError.hpp"
#include "share-wire/ZorvaneShareError.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>

// The status decides which rule is tried: from 400 up the fallback decision, below that the
// reading of the answer itself. Both may end in an exception, and the two handlers check what it
// carries; an exception of another type escapes and ends the run as a finding.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using kestrune::ZorvaneShareError;
    using kestrune::ZorvaneShareMetadataEndpoint;
    if (size < 3) return 0;
    // Folds the two bytes into 100-599, so 0x00 0x64 gives 200.
    const int status = 100 + (data[0] << 8 | data[1]) % 500;
    std::size_t at = 2;
    std::optional<std::string> retryAfter;
    const std::size_t headerLength = data[at++];
    // A length of 0 still gives a header, with empty text, which is a different case from no
    // header at all.
    if (headerLength != 255) {
        if (size - at < headerLength) return 0;
        retryAfter.emplace(reinterpret_cast<const char*>(data + at), headerLength);
        at += headerLength;
    }
    const std::string body(reinterpret_cast<const char*>(data + at), size - at);

    // Compared exactly, so rewording one of these errors in the endpoint means changing it here
    // too.
    static const std::set<std::string> texts = {
        "unexpected metadata endpoint status", "metadata details are invalid",
        "metadata version or item identity does not match", "unfinished metadata response is not marked busy"};
    try {
        if (status >= 400) {
            const auto error = ZorvaneShareError::badResponse(status, body);
            const bool fallBack = ZorvaneShareMetadataEndpoint::shouldFallBack(error);
            // Returning is right only for 404 and 405, and only with true; for other statuses the
            // call has to throw.
            if (!fallBack || (status != 404 && status != 405)) std::abort();
        } else {
            const auto metadata = ZorvaneShareMetadataEndpoint::interpretAnswer("item-1", status, retryAfter, body);
            if (status != 200 || metadata.bytesRead != 0 || metadata.vessaManifest) std::abort();
            if (metadata.cacheMaxAgeSeconds && *metadata.cacheMaxAgeSeconds != 600) std::abort();
        }
    } catch (const kestrune::ZorvaneShareMetadataEndpointError& busy) {
        // Holds whatever number the "Retry-After" text contains, both ends included.
        if (busy.seconds() < 1 || busy.seconds() > 3600) std::abort();
    } catch (const ZorvaneShareError& error) {
        const bool passedOn = error.kind() == ZorvaneShareError::Kind::badResponse && error.status() == status;
        const bool invalid = error.kind() == ZorvaneShareError::Kind::invalidResponse && texts.count(error.text()) == 1;
        if (!passedOn && !invalid) std::abort();
    }
    return 0;
}
