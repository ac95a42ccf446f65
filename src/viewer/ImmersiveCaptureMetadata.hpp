#pragma once

#include "platform/time/Date.hpp"
#include "platform/time/TimeZone.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// What a file's embedded metadata says of its capture: the instant and the zone of its offset.
struct ImmersiveCaptureMetadataResult {
    std::optional<Date> date;
    std::optional<TimeZone> timeZone;

    bool operator==(const ImmersiveCaptureMetadataResult&) const = default;
};

// The capture date of an image file: EXIF "DateTimeOriginal", else "DateTimeDigitized", else
// IFD0's "DateTime", read in the zone of the first EXIF offset text present
// ("OffsetTimeOriginal", "OffsetTimeDigitized", "OffsetTime"; a later one is never tried), else
// in the zone `timeZoneIdentifier` names, else in the device's. Only the offset's zone is
// returned. Unreadable parts are absent; never throws; any thread.
ImmersiveCaptureMetadataResult readEmbeddedCaptureMetadata(const std::filesystem::path& url,
                                                              const std::optional<std::string>& timeZoneIdentifier);

// "+09:00", "-05:00", "+09:00:00" (seconds ignored), surrounding white space allowed: a fixed
// zone. A sign is required; hours above 23, minutes above 59, fewer than 6 characters or fewer
// than two numbers give nothing.
std::optional<TimeZone> timeZoneFromExifOffset(std::string_view exifOffset);

}  // namespace kestrune
