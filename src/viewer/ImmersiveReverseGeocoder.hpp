#pragma once

#include "platform/time/TimeZone.hpp"

#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// What a reverse geocoder knows of a place.
struct ImmersivePlacemark {
    std::optional<std::string> locality;
    std::optional<std::string> subAdministrativeArea;
    std::optional<std::string> administrativeArea;
    std::optional<std::string> country;
    std::optional<TimeZone> timeZone;
};

// Names the place at a coordinate. Blocking; may throw (the header ignores failures).
class ImmersiveReverseGeocoder {
public:
    virtual ~ImmersiveReverseGeocoder() = default;
    virtual std::vector<ImmersivePlacemark> placemarks(double latitude, double longitude) = 0;
};

// The only geocoder: it knows no place. The desktop has no geocoder of its own, and asking an
// online service would tell it where every viewed photo was taken, so the header shows the
// coordinates and keeps the file's or the server's zone.
class ImmersiveNoReverseGeocoder final : public ImmersiveReverseGeocoder {
public:
    std::vector<ImmersivePlacemark> placemarks(double, double) override { return {}; }
};

}  // namespace kestrune
