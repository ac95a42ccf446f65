#pragma once

#include "platform/time/TimeZone.hpp"

#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// What a reverse geocoder knows of a place.
struct IOSImmersivePlacemark {
    std::optional<std::string> locality;
    std::optional<std::string> subAdministrativeArea;
    std::optional<std::string> administrativeArea;
    std::optional<std::string> country;
    std::optional<TimeZone> timeZone;
};

// Names the place at a coordinate. Blocking; may throw (the header ignores failures).
class IOSImmersiveReverseGeocoder {
public:
    virtual ~IOSImmersiveReverseGeocoder() = default;
    virtual std::vector<IOSImmersivePlacemark> placemarks(double latitude, double longitude) = 0;
};

// The only geocoder: it knows no place. The desktop has no geocoder of its own, and asking an
// online service would tell it where every viewed photo was taken, so the header shows the
// coordinates and keeps the file's or the server's zone.
class IOSImmersiveNoReverseGeocoder final : public IOSImmersiveReverseGeocoder {
public:
    std::vector<IOSImmersivePlacemark> placemarks(double, double) override { return {}; }
};

}  // namespace kestrune
