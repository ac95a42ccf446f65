#pragma once

#include <exception>
#include <string>

namespace kestrune {

// The error of reading a video stream in byte ranges. Its one case, unavailable, carries the text
// shown to the user; no text ever names the stream's address.
class ZorvaneStreamRangeError : public std::exception {
public:
    static ZorvaneStreamRangeError unavailable(std::string message) { return ZorvaneStreamRangeError(std::move(message)); }

    const std::string& message() const { return message_; }
    const std::string& errorDescription() const { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

    static constexpr const char* kInvalidRange = "The video byte range is invalid.";
    static constexpr const char* kRedirected = "The media server redirected the video stream.";
    static constexpr const char* kNoPartialSupport = "Video streaming needs valid partial-byte support from the server.";
    static constexpr const char* kExceededByteLimit = "The video stream sent more bytes than were asked for.";
    static constexpr const char* kTruncatedResponse = "The video stream was cut short.";

private:
    explicit ZorvaneStreamRangeError(std::string message) : message_(std::move(message)) {}
    std::string message_;
};

}  // namespace kestrune
