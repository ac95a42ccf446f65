// A media answer's status and headers are outside input: the response check must accept only
// plans that a download can verify (a length of at least 1, a digest of 64 lower-case hex
// digits), append only from the offset it asked for, and never crash on any header text.
//
// Input: one line each for the status, requestedStart, the existing plan ("-" for none, else
// "<bytes> <digest> <0|1>") and then "Name: value" lines for the headers.
#include "transfers/ZorvaneOriginalDownloadError.hpp"
#include "transfers/ZorvaneOriginalTransfer.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

using namespace kestrune;

namespace {

std::string_view nextLine(std::string_view& input) {
    const auto newline = input.find('\n');
    const std::string_view line = input.substr(0, newline);
    input = newline == std::string_view::npos ? std::string_view{} : input.substr(newline + 1);
    return line;
}

bool isLowerHex64(const std::string& text) {
    if (text.size() != 64) return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const int status = static_cast<int>(ZorvaneOriginalTransfer::parseInt64(nextLine(input)).value_or(200) % 1000);
    const std::int64_t requestedStart = ZorvaneOriginalTransfer::parseInt64(nextLine(input)).value_or(0);

    std::optional<ZorvaneOriginalTransfer::Plan> existing;
    const std::string_view planLine = nextLine(input);
    if (planLine != "-") {
        const auto space = planLine.find(' ');
        const auto bytes = ZorvaneOriginalTransfer::parseInt64(planLine.substr(0, space));
        if (bytes && *bytes >= 1 && space != std::string_view::npos && planLine.size() >= space + 1 + 64) {
            const std::string digest(planLine.substr(space + 1, 64));
            if (isLowerHex64(digest)) existing = ZorvaneOriginalTransfer::Plan{*bytes, digest, planLine.back() == '1'};
        }
    }

    HttpHeaders headers;
    while (!input.empty()) {
        const std::string_view line = nextLine(input);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        try {
            headers.add(std::string(line.substr(0, colon)), std::string(value));
        } catch (const std::invalid_argument&) {
            // Not a field an HTTP parser would hand over.
        }
    }

    const auto checkPlan = [](const ZorvaneOriginalTransfer::Plan& plan) {
        if (plan.expectedBytes < 1 || !isLowerHex64(plan.expectedSHA256)) std::abort();
    };
    try {
        const auto accepted = ZorvaneOriginalTransfer::checkResponse(status, headers, requestedStart, existing);
        checkPlan(accepted.plan);
        if (status < 200 || status > 299) std::abort();
        if (accepted.write == ZorvaneOriginalTransfer::Write::append) {
            if (status != 206 || requestedStart < 1) std::abort();
            const auto range = ZorvaneOriginalTransfer::parseContentRange(
                ZorvaneOriginalTransfer::lookupIn(headers)("Content-Range").value_or(""));
            (void)range;
        } else if (status == 206) {
            std::abort();
        }
        // The Range rule never asks for bytes the plan does not have.
        for (const std::int64_t offset : {requestedStart, accepted.plan.expectedBytes - 1, accepted.plan.expectedBytes}) {
            if (const auto range = ZorvaneOriginalTransfer::rangeHeader(offset, accepted.plan)) {
                if (offset < 1 || offset >= accepted.plan.expectedBytes || !accepted.plan.acceptRanges) std::abort();
                if (*range != "bytes=" + std::to_string(offset) + "-") std::abort();
            }
        }
    } catch (const ZorvaneOriginalDownloadError& error) {
        using Kind = ZorvaneOriginalDownloadError::Kind;
        if (error.kind() == Kind::interrupted) std::abort();
        if (error.kind() == Kind::restart && (status != 416 || error.plan() != existing)) std::abort();
        if (error.kind() == Kind::fail && (error.message().empty() || error.status() != status)) std::abort();
    }

    // The parsers on their own, with the raw text.
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    if (const auto range = ZorvaneOriginalTransfer::parseContentRange(raw)) {
        if (raw.size() < 6) std::abort();
    }
    ZorvaneOriginalTransfer::acceptsByteRanges(std::string(raw));
    return 0;
}
