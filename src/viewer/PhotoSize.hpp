#pragma once

namespace kestrune {

// A width and a height in points, beside PhotoPoint and PhotoRect: a view's size or a picture's.
struct PhotoSize {
    double width = 0;
    double height = 0;

    bool operator==(const PhotoSize&) const = default;
};

}  // namespace kestrune
