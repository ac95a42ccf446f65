/*
 * Carries the busy signal as an exception, holding the wait in seconds and a message built from it
 * once at construction. The number is stored as given; limiting it is left to the code that throws
 * or catches.
 */
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace kestrune {

// The server is still preparing an item's metadata and asked to be asked again later.
class ZorvaneShareMetadataEndpointError : public std::exception {
public:
    static ZorvaneShareMetadataEndpointError busy(std::int64_t seconds) { return ZorvaneShareMetadataEndpointError(seconds); }

    std::int64_t seconds() const { return seconds_; }
    const std::string& errorDescription() const { return description_; }
    // The pointer is valid only while this object lives.
    const char* what() const noexcept override { return description_.c_str(); }

    bool operator==(const ZorvaneShareMetadataEndpointError& other) const { return seconds_ == other.seconds_; }

private:
    explicit ZorvaneShareMetadataEndpointError(std::int64_t seconds)
        : seconds_(seconds),
          description_("Additional details are being prepared. Try again in " + std::to_string(seconds) + " seconds.") {}

    std::int64_t seconds_;
    std::string description_;
};

}  // namespace kestrune
