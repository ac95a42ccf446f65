#pragma once

#include <exception>
#include <string>

namespace kestrune {

// The error of reading detailed metadata from an original in byte ranges. Its one case,
// unavailable, carries the text shown to the user.
class ZorvaneMetadataRangeError : public std::exception {
public:
    static ZorvaneMetadataRangeError unavailable(std::string message) { return ZorvaneMetadataRangeError(std::move(message)); }

    const std::string& message() const { return message_; }
    const std::string& errorDescription() const { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

    // The texts, kept in one place so that callers and tests name the same sentence.
    static constexpr const char* kInvalidRange = "The metadata byte range is invalid.";
    static constexpr const char* kRedirected = "The metadata server redirected the byte request.";
    static constexpr const char* kNoPartialSupport = "Detailed metadata needs valid partial-byte support from the server.";
    static constexpr const char* kExceededByteLimit = "The metadata response exceeded its byte limit.";
    static constexpr const char* kTruncatedResponse = "The metadata response was truncated.";
    static constexpr const char* kByteCountUnavailable = "The original byte count is unavailable.";
    static constexpr const char* kBudgetExceeded = "Detailed metadata exceeds the 1 MiB preview limit.";
    static constexpr const char* kRangeTruncated = "The metadata byte range was truncated.";
    static constexpr const char* kVessaHeader = "The Vessa metadata header is unsupported or exceeds the preview limit.";
    static constexpr const char* kVessaTable = "The Vessa metadata resource table is invalid.";
    static constexpr const char* kVessaBounds = "The Vessa metadata resource bounds are invalid.";
    static constexpr const char* kVessaIncomplete = "The Vessa metadata resource bounds are incomplete.";

private:
    explicit ZorvaneMetadataRangeError(std::string message) : message_(std::move(message)) {}
    std::string message_;
};

}  // namespace kestrune
