#pragma once

#include <exception>
#include <string>

namespace kestrune {

// An archive the thumbnailer refuses; the message is a short lower-case text.
class VessaThumbnailError : public std::exception {
public:
    static VessaThumbnailError invalidArchive(std::string message) { return VessaThumbnailError(std::move(message)); }

    const std::string& message() const { return message_; }
    // "Vessa thumbnail: " + message.
    const std::string& errorDescription() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    explicit VessaThumbnailError(std::string message)
        : message_(std::move(message)), description_("Vessa thumbnail: " + message_) {}

    std::string message_;
    std::string description_;
};

}  // namespace kestrune
