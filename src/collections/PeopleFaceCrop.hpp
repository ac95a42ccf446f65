#pragma once

#include <optional>

namespace kestrune {

// The part of a cover image that a person's portrait shows: a 3:4 rectangle around the detected
// face, with more room below the face than above, kept inside the image and made integral.
struct PeopleFaceCrop {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;

    bool operator==(const PeopleFaceCrop&) const = default;

    // `imageWidth` × `imageHeight` is the image's size; the face box is normalised to it (top-left
    // origin). Nothing for an image of 1 or less on a side, a face under 2 on a side once scaled,
    // or a box that is not a finite number.
    static std::optional<PeopleFaceCrop> faceCrop(double imageWidth, double imageHeight, double x, double y,
                                                     double width, double height);
};

}  // namespace kestrune
