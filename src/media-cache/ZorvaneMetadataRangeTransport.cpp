/*
 * Asks a server for one byte range over HTTP and returns the body only if the answer is that
 * range. read() derives the request header and the expected Content-Range from the same numbers,
 * checks status and headers in answerCheck, and compares the body size at the end. The range has
 * to pass isValidRange beforehand, since read() does its arithmetic on it unchecked. Transport
 * errors that have a metadata meaning get a metadata text; the others pass through.
 */
#include "media-cache/ZorvaneMetadataRangeTransport.hpp"

#include "media-cache/ZorvaneMetadataRangeError.hpp"
#include "platform/concurrency/TaskContext.hpp"
#include "platform/net/HttpTransportError.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string>

namespace kestrune {

namespace {

constexpr std::int64_t kMaximumLength = 1'048'576;

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A decimal Content-Length: digits only.
std::optional<std::uint64_t> declaredLength(const std::optional<std::string>& text) {
    // A number of at most 19 digits stays below 2^64, so the sum in the loop cannot overflow.
    if (!text || text->empty() || text->size() > 19) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : *text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

}  // namespace

bool ZorvaneMetadataRangeTransport::isValidRange(std::int64_t offset, std::int64_t length, std::int64_t total) {
    // offset <= total is tested before the subtraction, and offset + length is not formed, so huge
    // values cannot overflow. With total 100 and offset 90, length 10 passes and 11 fails.
    return offset >= 0 && length >= 1 && length <= kMaximumLength && total >= 1 && offset <= total &&
           length <= total - offset;
}

std::vector<std::uint8_t> ZorvaneMetadataRangeTransport::read(const Url& url, std::int64_t offset, std::int64_t length,
                                                              std::int64_t total,
                                                              const HttpSessionConfiguration& configuration,
                                                              std::function<void(std::size_t)> onBytesAccepted) {
    checkCancellation();
    // A copy, so the caller's configuration keeps its own cookies and time-outs.
    HttpSessionConfiguration own = configuration;
    // Nothing of a signed-in session reaches the media host.
    own.handlesCookies = false;
    own.cookieStore = nullptr;
    // 20 s without progress and 30 s in all bound every read.
    own.requestTimeout = std::chrono::seconds(20);
    own.resourceTimeout = std::chrono::seconds(30);
    HttpSession session(own);

    // HTTP ranges include their last byte: offset 100 and length 50 of 1,000 ask for
    // "bytes=100-149" and expect "bytes 100-149/1000".
    const std::string last = std::to_string(offset + length - 1);
    HttpRequest request("GET", url);
    request.headers.set("Range", "bytes=" + std::to_string(offset) + "-" + last);
    request.headers.set("Accept-Encoding", "identity");
    request.redirects = RedirectPolicy::refuse;
    request.maxBodyBytes = static_cast<std::uint64_t>(length);
    const std::string expectedRange = "bytes " + std::to_string(offset) + "-" + last + "/" + std::to_string(total);
    request.answerCheck = [&](const HttpResponse& answer) {
        // Redirects are tested first so that they get their own text; without a Location header
        // they fail as a wrong status below.
        if (isRedirect(answer.status) && answer.headers.value("Location")) {
            throw ZorvaneMetadataRangeError::unavailable(ZorvaneMetadataRangeError::kRedirected);
        }
        const auto encoding = answer.headers.value("Content-Encoding");
        // The total is part of the comparison, so an original whose size has changed is refused. A
        // missing or malformed Content-Length gives no value, which is unequal to length.
        if (answer.status != 206 || answer.headers.value("Content-Range") != expectedRange ||
            declaredLength(answer.headers.value("Content-Length")) != static_cast<std::uint64_t>(length) ||
            (encoding && lowercased(*encoding) != "identity")) {
            throw ZorvaneMetadataRangeError::unavailable(ZorvaneMetadataRangeError::kNoPartialSupport);
        }
    };
    std::uint64_t accepted = 0;
    if (onBytesAccepted) {
        request.onProgress = [&](const HttpProgress& progress) {
            // bytesReceived is a running total, turned here into steps: 1,000 and then 2,500
            // report 1,000 and 1,500, and a repeated total reports nothing.
            if (progress.bytesReceived > accepted) {
                onBytesAccepted(static_cast<std::size_t>(progress.bytesReceived - accepted));
                accepted = progress.bytesReceived;
            }
        };
    }

    HttpResponse response(url);
    try {
        response = session.send(request);
    } catch (const HttpTransportError& error) {
        switch (error.kind()) {
            case HttpTransportError::Kind::bodyTooLarge:
                throw ZorvaneMetadataRangeError::unavailable(ZorvaneMetadataRangeError::kExceededByteLimit);
            case HttpTransportError::Kind::redirectRefused:
                throw ZorvaneMetadataRangeError::unavailable(ZorvaneMetadataRangeError::kRedirected);
            default:
                // A body that ended before its declared length is a partial transfer, not a
                // network failure: the user should read that the answer was cut short.
                if (error.curlCode() == CURLE_PARTIAL_FILE) {
                    throw ZorvaneMetadataRangeError::unavailable(ZorvaneMetadataRangeError::kTruncatedResponse);
                }
                throw;
        }
    }
    // The last guard: the caller gets exactly length bytes or an error.
    if (response.body.size() != static_cast<std::size_t>(length)) {
        throw ZorvaneMetadataRangeError::unavailable(ZorvaneMetadataRangeError::kTruncatedResponse);
    }
    return std::move(response.body);
}

}  // namespace kestrune
