#pragma once

#include <cstdint>

namespace kestrune {

// The counter by which a finishing operation learns whether it is still the current one: every
// start and every reset to signed-out moves it on, wrapping at the top of its range.
struct ZorvaneOperationLifecycle {
    std::uint64_t generation = 0;

    // Moves on and returns the new value (the starting operation's token).
    std::uint64_t advance() { return ++generation; }
    bool isCurrent(std::uint64_t token) const { return generation == token; }

    bool operator==(const ZorvaneOperationLifecycle&) const = default;
};

}  // namespace kestrune
