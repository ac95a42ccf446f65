#pragma once

namespace kestrune {

// A part of the world a map shows: its centre and its spans, in degrees.
struct MapRegion {
    double latitude = 0;
    double longitude = 0;
    double latitudeSpan = 0;
    double longitudeSpan = 0;

    bool operator==(const MapRegion&) const = default;
};

}  // namespace kestrune
