/*
 * Decides from the status and headers whether a body may be written and whether it appends or
 * rewrites. checkResponse() sorts out the status, then hands a header lookup to plan() for a full
 * body, or to partialContentPlan() for a 206, which checks the range before calling plan() itself.
 * Failed header checks travel as TransferError and become a `fail` in checkResponse(). A header
 * present in the answer takes precedence over the earlier plan, which only fills in absent ones.
 */
#include "transfers/ZorvaneOriginalTransfer.hpp"

#include "platform/text/AsciiText.hpp"
#include "share-wire/ZorvaneShareRetry.hpp"
#include "transfers/ZorvaneOriginalDownloadError.hpp"

#include <limits>

namespace kestrune {

namespace {

constexpr std::string_view kSHA256Header = "X-Zorvane-SHA256";
constexpr std::string_view kBytesHeader = "X-Zorvane-Original-Bytes";

// A fixed set, so the result does not depend on the locale as std::isspace would.
bool isWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isWhiteSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isWhiteSpace(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

ZorvaneOriginalTransfer::HeaderLookup ZorvaneOriginalTransfer::lookupIn(const HttpHeaders& headers) {
    // The lookup holds `headers` by reference and must not outlive it.
    return [&headers](std::string_view name) -> std::optional<std::string> {
        const std::vector<std::string> values = headers.values(name);
        if (values.empty()) return std::nullopt;
        std::string joined = values.front();
        for (std::size_t i = 1; i < values.size(); ++i) joined += ", " + values[i];
        return joined;
    };
}

std::optional<std::string> ZorvaneOriginalTransfer::rangeHeader(std::int64_t offset, const std::optional<Plan>& plan) {
    // Offset 0 needs no range, and an offset at the full length leaves nothing to ask for. With
    // 1000 expected bytes, 600 gives "bytes=600-" and 1000 gives no header.
    if (!plan || !plan->acceptRanges || offset <= 0 || offset >= plan->expectedBytes) return std::nullopt;
    return "bytes=" + std::to_string(offset) + "-";
}

ZorvaneOriginalTransfer::Acceptance ZorvaneOriginalTransfer::checkResponse(int status, const HttpHeaders& headers,
                                                                          std::int64_t requestedStart,
                                                                          const std::optional<Plan>& existing) {
    // Must come before the non-2xx test, which would turn a retryable status into a final `fail`.
    if (isRetryableHTTPStatus(status)) throw ZorvaneOriginalDownloadError::retry(status);
    if (status == 416) throw ZorvaneOriginalDownloadError::restart(existing);
    if (status < 200 || status > 299) throw ZorvaneOriginalDownloadError::fail(status, "original download failed");
    const HeaderLookup header = lookupIn(headers);
    try {
        // Only a 206 may append; other 2xx answers rewrite the file even when a range was
        // requested.
        if (status == 206) return {partialContentPlan(header, requestedStart, existing), Write::append};
        return {plan(header, existing), Write::rewrite};
    } catch (const TransferError& error) {
        // The status kept here is the 2xx one, so the description can read "failed with HTTP 200:
        // server SHA-256 header is missing".
        throw ZorvaneOriginalDownloadError::fail(status, error.what());
    }
}

ZorvaneOriginalTransfer::Plan ZorvaneOriginalTransfer::plan(const HeaderLookup& header,
                                                            const std::optional<Plan>& existing) {
    Plan result;
    if (const auto digest = header(kSHA256Header)) {
        std::string lower = asciiLowercased(*digest);
        // Lower-casing comes first because containsNonHexDigit() accepts only a-f, and it gives
        // plans one spelling to compare. A header sent twice is joined to 130 characters and fails
        // the length test.
        if (lower.size() != 64 || containsNonHexDigit(lower)) throw TransferError("server SHA-256 header is invalid");
        result.expectedSHA256 = std::move(lower);
    } else if (existing) {
        result.expectedSHA256 = existing->expectedSHA256;
    } else {
        throw TransferError("server SHA-256 header is missing");
    }

    if (const auto bytes = header(kBytesHeader)) {
        const auto value = parseInt64(*bytes);
        // A malformed value is refused even when `existing` has a length; only an absent header
        // falls back.
        if (!value || *value < 1) throw TransferError("server byte-length header is missing");
        result.expectedBytes = *value;
    } else if (existing) {
        result.expectedBytes = existing->expectedBytes;
    } else {
        throw TransferError("server byte-length header is missing");
    }

    // Once an earlier plan saw range support, it stays on even if this answer does not mention it.
    result.acceptRanges = (existing && existing->acceptRanges) || acceptsByteRanges(header("Accept-Ranges"));
    return result;
}

ZorvaneOriginalTransfer::Plan ZorvaneOriginalTransfer::partialContentPlan(const HeaderLookup& header,
                                                                          std::int64_t requestedStart,
                                                                          const std::optional<Plan>& existing) {
    // Without a requested offset there are no local bytes for a partial body to follow.
    if (requestedStart < 1) throw TransferError("unexpected partial content");
    const auto value = header("Content-Range");
    if (!value) throw TransferError("partial content missing Content-Range");
    const auto range = parseContentRange(trimmed(*value));
    if (!range) throw TransferError("partial content missing Content-Range");
    // The range has to begin exactly where the local bytes stop: with 600 on disk, a start of 601
    // would leave a gap and 599 would shift the rest by one.
    if (range->start != requestedStart || range->end < requestedStart) {
        throw TransferError("partial content range does not match local bytes");
    }
    Plan result = plan(header, existing);
    // "*" means the total is unknown, so the declared length stands alone. A total that is no
    // number parses to nullopt, which compares unequal and is refused as well.
    if (range->total != "*" && parseInt64(range->total) != result.expectedBytes) {
        throw TransferError("partial content total does not match declared size");
    }
    return result;
}

std::optional<ZorvaneOriginalTransfer::ContentRange> ZorvaneOriginalTransfer::parseContentRange(std::string_view value) {
    constexpr std::string_view unit = "bytes ";
    if (value.size() < unit.size() || asciiLowercased(value.substr(0, unit.size())) != unit) return std::nullopt;
    const std::string_view rest = value.substr(unit.size());
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view span = rest.substr(0, slash);
    const auto dash = span.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    // The split is at the first dash, so a span with a leading minus leaves an empty start, which
    // parseInt64() rejects.
    const auto start = parseInt64(span.substr(0, dash));
    const auto end = parseInt64(span.substr(dash + 1));
    if (!start || !end) return std::nullopt;
    return ContentRange{*start, *end, std::string(rest.substr(slash + 1))};
}

bool ZorvaneOriginalTransfer::acceptsByteRanges(const std::optional<std::string>& value) {
    if (!value) return false;
    std::string_view rest = *value;
    while (true) {
        const auto comma = rest.find(',');
        // On the last piece `comma` is npos and substr takes all that remains. For "none, Bytes"
        // the first pass sees "none" and the second matches "Bytes".
        const std::string_view piece = trimmed(rest.substr(0, comma));
        if (asciiLowercased(piece) == "bytes") return true;
        if (comma == std::string_view::npos) return false;
        rest.remove_prefix(comma + 1);
    }
}

bool ZorvaneOriginalTransfer::containsNonHexDigit(std::string_view text) {
    for (const char c : text) {
        // Upper-case digits count as non-hex, so callers lower-case the text first.
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return true;
    }
    return false;
}

std::optional<std::int64_t> ZorvaneOriginalTransfer::parseInt64(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Accumulated as a negative number, whose range reaches the lowest value.
    std::int64_t value = 0;
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        // Tests before multiplying, since signed overflow is undefined. Division truncates toward
        // zero, which makes the bound exact: after 922337203685477580 a further 8 still fits,
        // while a 9 is refused.
        if (value < (lowest + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The lowest value has no positive counterpart, so "9223372036854775808" gives nothing
        // while the same digits with a minus sign parse.
        if (value == lowest) return std::nullopt;
        value = -value;
    }
    return value;
}

}  // namespace kestrune
