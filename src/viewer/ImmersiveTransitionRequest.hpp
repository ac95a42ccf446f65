#pragma once

#include "photos/PhotoRect.hpp"

#include <cstdint>
#include <string>

namespace kestrune {

// One opened viewer in the presenter's queue: the layer flies it out of `openingSourceRect` and,
// once `isReturning`, back into the cell of `itemID`.
struct ImmersiveTransitionRequest {
    // A random UUID's text, fixed for the request's life.
    std::string id;
    // The item the viewer shows now; follows its paging and is set once more when it returns.
    std::string itemID;
    // In window coordinates; the zero rectangle for a viewer reopened by restoration.
    PhotoRect openingSourceRect;
    // Newer viewers stack above older ones.
    std::int64_t creationOrder = 0;
    bool isReturning = false;

    bool operator==(const ImmersiveTransitionRequest&) const = default;
};

}  // namespace kestrune
