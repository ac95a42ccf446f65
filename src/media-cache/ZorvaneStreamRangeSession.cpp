/*
 * Fetches one byte range per call over HTTP and returns it only when both the headers and the
 * received length agree with the request. read() checks the range against the size known so far,
 * sends the request with a check for the answer's headers, and turns some transport failures into
 * texts for the user. The size from the first accepted answer is kept under the mutex, and later
 * reads are trimmed to it and must report the same one.
 */
#include "media-cache/ZorvaneStreamRangeSession.hpp"

#include "media-cache/ZorvaneStreamRangeError.hpp"
#include "platform/concurrency/TaskContext.hpp"
#include "platform/net/HttpTransportError.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string>
#include <string_view>

namespace kestrune {

namespace {

// Other 3xx answers, such as 304, are not redirects here and fail the test for status 206 instead.
bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Decimal digits only, at most 18 of them.
std::optional<std::int64_t> decimal(std::string_view text) {
    // Eighteen nines are still below the largest 64-bit signed value, about 9.22e18, so the loop
    // cannot overflow. A sign, a space or "*" is refused as a non-digit.
    if (text.empty() || text.size() > 18) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::string lowercased(std::string text) {
    // The unsigned char parameter matters: std::tolower is undefined for negative values other
    // than EOF.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

}  // namespace

std::optional<ZorvaneStreamRangeSession::ContentRange> ZorvaneStreamRangeSession::parseContentRange(
    std::string_view header) {
    constexpr std::string_view prefix = "bytes ";
    if (!header.starts_with(prefix)) return std::nullopt;
    const std::string_view rest = header.substr(prefix.size());
    const auto dash = rest.find('-');
    const auto slash = rest.find('/');
    // The slash must follow the dash, or the length computed for the last position would wrap. In
    // "bytes 0-99/200" the dash is at 1 and the slash at 4, which leaves two characters, "99".
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return std::nullopt;
    const auto first = decimal(rest.substr(0, dash));
    const auto last = decimal(rest.substr(dash + 1, slash - dash - 1));
    const auto total = decimal(rest.substr(slash + 1));
    // Positions are inclusive and count from zero, so the last one must be below the total:
    // "0-199/200" passes and "0-200/200" does not.
    if (!first || !last || !total || *first > *last || *last >= *total) return std::nullopt;
    return ContentRange{*first, *last, *total};
}

ZorvaneStreamRangeSession::ZorvaneStreamRangeSession(Url url, const HttpSessionConfiguration& configuration)
    : url_(std::move(url)), session_([&] {
          HttpSessionConfiguration own = configuration;
          // Nothing of a signed-in session reaches the media host.
          own.handlesCookies = false;
          own.cookieStore = nullptr;
          // 20 s without progress and 60 s in all bound every read of at most 1 MiB.
          own.requestTimeout = std::chrono::seconds(20);
          own.resourceTimeout = std::chrono::seconds(60);
          return own;
      }()) {}

std::optional<std::int64_t> ZorvaneStreamRangeSession::total() const {
    std::lock_guard lock(mutex_);
    return total_;
}

ZorvaneStreamRangeSession::Range ZorvaneStreamRangeSession::read(std::int64_t offset, std::int64_t length) {
    checkCancellation();
    // Taken once, so the lock is not held during the request and the whole call works with one
    // value. Reads that run before any answer was accepted see none.
    const std::optional<std::int64_t> known = total();
    if (offset < 0 || length < 1 || length > kMaximumLength || (known && offset >= *known)) {
        throw ZorvaneStreamRangeError::unavailable(ZorvaneStreamRangeError::kInvalidRange);
    }
    // With 1000 bytes in all, a read of 200 at 900 becomes 100. The check above guarantees that at
    // least one byte remains.
    if (known) length = std::min(length, *known - offset);

    HttpRequest request("GET", url_);
    // The header names the last byte itself, hence the minus one: 100 bytes from 0 are
    // "bytes=0-99".
    request.headers.set("Range", "bytes=" + std::to_string(offset) + "-" + std::to_string(offset + length - 1));
    request.headers.set("Accept-Encoding", "identity");
    request.redirects = RedirectPolicy::refuse;
    request.maxBodyBytes = static_cast<std::uint64_t>(length);
    // Filled by the check below through its reference capture, and only once every test has
    // passed.
    std::optional<ContentRange> answered;
    request.answerCheck = [&](const HttpResponse& answer) {
        if (isRedirect(answer.status) && answer.headers.value("Location")) {
            throw ZorvaneStreamRangeError::unavailable(ZorvaneStreamRangeError::kRedirected);
        }
        const auto encoding = answer.headers.value("Content-Encoding");
        const auto header = answer.headers.value("Content-Range");
        const auto range = header ? parseContentRange(*header) : std::nullopt;
        // Short of what was asked only where the original ends.
        const bool exact = range && range->first == offset && (!known || range->total == *known) &&
                           range->last == std::min(offset + length, range->total) - 1;
        // A missing header becomes an empty text, which decimal() refuses, so an answer without
        // Content-Length is not accepted.
        const auto declared = decimal(answer.headers.value("Content-Length").value_or(""));
        // The order matters: range is dereferenced only after exact has shown that it holds a
        // value. For 200 bytes asked at 900 while the size is unknown, an original of 1000 bytes
        // must answer 900-999/1000 with a Content-Length of 100.
        if (answer.status != 206 || !exact || declared != range->last - range->first + 1 ||
            (encoding && lowercased(*encoding) != "identity")) {
            throw ZorvaneStreamRangeError::unavailable(ZorvaneStreamRangeError::kNoPartialSupport);
        }
        answered = range;
    };

    HttpResponse response(url_);
    try {
        response = session_.send(request);
    } catch (const HttpTransportError& error) {
        switch (error.kind()) {
            case HttpTransportError::Kind::bodyTooLarge:
                throw ZorvaneStreamRangeError::unavailable(ZorvaneStreamRangeError::kExceededByteLimit);
            case HttpTransportError::Kind::redirectRefused:
                throw ZorvaneStreamRangeError::unavailable(ZorvaneStreamRangeError::kRedirected);
            default:
                // A body that ended before its declared length was cut short, not lost.
                if (error.curlCode() == CURLE_PARTIAL_FILE) {
                    throw ZorvaneStreamRangeError::unavailable(ZorvaneStreamRangeError::kTruncatedResponse);
                }
                // Other transport failures reach the caller unchanged, with their own kind and
                // code.
                throw;
        }
    }
    // The headers only promise a length; this compares it with the bytes that arrived.
    if (!answered || response.body.size() != static_cast<std::size_t>(answered->last - answered->first + 1)) {
        throw ZorvaneStreamRangeError::unavailable(ZorvaneStreamRangeError::kTruncatedResponse);
    }
    {
        std::lock_guard lock(mutex_);
        // Several first reads may finish together; the first to get the lock sets the size, and it
        // is not replaced afterwards.
        if (!total_) total_ = answered->total;
    }
    return {std::move(response.body), answered->total};
}

}  // namespace kestrune
