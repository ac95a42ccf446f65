#pragma once

#include "photos/PhotoPoint.hpp"

#include <cstdint>
#include <deque>

namespace kestrune {

// A drag's speed in points per second, from the positions of its last moves: mice and touchpads
// report positions, not speeds. Only the moves of the last 100 ms count, so a drag that stopped
// before its release has no speed left to flick with.
class ImmersiveDragVelocity {
public:
    static constexpr std::int64_t windowMs = 100;

    // A new drag starting at `at`.
    void begin(std::int64_t timeMs, PhotoPoint at);
    void add(std::int64_t timeMs, PhotoPoint at);
    // The speed at `nowMs` (the release's time): (0, 0) with fewer than two moves in the window.
    PhotoPoint velocity(std::int64_t nowMs) const;

private:
    struct Sample {
        std::int64_t timeMs;
        PhotoPoint at;
    };
    std::deque<Sample> samples_;
};

}  // namespace kestrune
