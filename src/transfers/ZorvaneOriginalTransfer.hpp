#pragma once

#include "platform/net/HttpHeaders.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrune {

// What one original download expects of the media answers, and the rules that check them before
// any byte reaches the part file. Pure functions: no I/O.
struct ZorvaneOriginalTransfer {
    // What the server declared for the original: its length (at least 1), its SHA-256 as 64
    // lower-case hex digits, and whether it serves byte ranges.
    struct Plan {
        std::int64_t expectedBytes = 0;
        std::string expectedSHA256;
        bool acceptRanges = false;

        bool operator==(const Plan&) const = default;
    };

    // A header or Content-Range check that failed; its text becomes the attempt's `fail` message.
    class TransferError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // How an accepted answer's body goes into the part file.
    enum class Write {
        append,   // a 206 from the requested offset: the bytes before it stay
        rewrite,  // any other 2xx: the file starts again from zero
    };

    struct Acceptance {
        Plan plan;
        Write write = Write::rewrite;

        bool operator==(const Acceptance&) const = default;
    };

    struct ContentRange {
        std::int64_t start = 0;
        std::int64_t end = 0;
        // The total as written: digits or "*" (not checked here).
        std::string total;

        bool operator==(const ContentRange&) const = default;
    };

    // A header of the answer by name; several fields of one name read as one value joined by ", ".
    using HeaderLookup = std::function<std::optional<std::string>(std::string_view name)>;
    static HeaderLookup lookupIn(const HttpHeaders& headers);

    // The "Range" value of a request resuming at `offset`: "bytes=<offset>-" only when the plan
    // says the server serves ranges and 0 < offset < expectedBytes; otherwise no header.
    static std::optional<std::string> rangeHeader(std::int64_t offset, const std::optional<Plan>& plan);

    // The response check, before any body byte is written. `requestedStart` is the offset of
    // the request's Range header (0 when it sent none); `existing` the plan of an earlier
    // attempt. Returns the plan and how to write, or throws ZorvaneOriginalDownloadError:
    // retry (a retryable status), restart (416, carrying `existing`; the caller empties the part
    // file), fail (any other non-2xx status with "original download failed", or a failed header
    // or range check with its text).
    static Acceptance checkResponse(int status, const HttpHeaders& headers, std::int64_t requestedStart,
                                    const std::optional<Plan>& existing);

    // The plan from "X-Zorvane-SHA256", "X-Zorvane-Original-Bytes" and "Accept-Ranges", falling
    // back on `existing` for an absent header. Throws TransferError.
    static Plan plan(const HeaderLookup& header, const std::optional<Plan>& existing);
    // The check of a 206 answer to a request from `requestedStart`. Throws TransferError.
    static Plan partialContentPlan(const HeaderLookup& header, std::int64_t requestedStart,
                                   const std::optional<Plan>& existing);
    // "bytes <start>-<end>/<total>" ("bytes" in any case); nothing for anything else.
    static std::optional<ContentRange> parseContentRange(std::string_view value);
    // Whether an "Accept-Ranges" value lists "bytes" among its comma-separated units.
    static bool acceptsByteRanges(const std::optional<std::string>& value);
    static bool containsNonHexDigit(std::string_view text);
    // A decimal 64-bit integer: an optional sign, then digits only, no overflow.
    static std::optional<std::int64_t> parseInt64(std::string_view text);
};

}  // namespace kestrune
