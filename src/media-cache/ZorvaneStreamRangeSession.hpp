#pragma once

#include "platform/net/HttpSession.hpp"
#include "platform/net/Url.hpp"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace kestrune {

// Reads one signed media address in byte ranges, as a player reads a file, over one session of its
// own that carries no cookies: one session per stream, not one per read. The first answer tells
// the original's size; every answer is accepted only when it proves to be exactly the range asked
// for (status 206, the exact Content-Range, a Content-Length of the range's length, no content
// encoding but identity). Redirects are refused and nothing is retried. Errors:
// ZorvaneStreamRangeError with its texts, CancellationError when the calling task is cancelled,
// HttpTransportError for other network failures. Reads may run from several threads.
class ZorvaneStreamRangeSession {
public:
    struct Range {
        std::vector<std::uint8_t> bytes;
        // The original's size, from the answer's Content-Range.
        std::int64_t total = 0;
    };
    static constexpr std::int64_t kMaximumLength = 1'048'576;
    // An answer's Content-Range.
    struct ContentRange {
        std::int64_t first = 0;
        std::int64_t last = 0;
        std::int64_t total = 0;
        bool operator==(const ContentRange&) const = default;
    };

    // `configuration` is the base of the session (trusted roots, resolve and connect-to entries);
    // cookies and time-outs are set here.
    ZorvaneStreamRangeSession(Url url, const HttpSessionConfiguration& configuration);

    // [offset, offset + length), 1 ≤ length ≤ 1 MiB; shorter only where the original ends. Once the
    // size is known, a range that starts at or past it is refused before any request.
    Range read(std::int64_t offset, std::int64_t length);
    std::optional<std::int64_t> total() const;

    // "bytes a-b/t" exactly as servers write it (at most 18 decimal digits each), with a ≤ b < t;
    // nothing for anything else.
    static std::optional<ContentRange> parseContentRange(std::string_view header);

private:
    const Url url_;
    HttpSession session_;
    mutable std::mutex mutex_;
    std::optional<std::int64_t> total_;
};

}  // namespace kestrune
