#pragma once

namespace kestrune {

// A point in points (device-independent pixels), in whatever space its user names.
struct PhotoPoint {
    double x = 0;
    double y = 0;

    bool operator==(const PhotoPoint&) const = default;
};

}  // namespace kestrune
