#pragma once

namespace kestrune {

// The per-frame tick drag-to-select runs its motion on while something moves. Once started, the
// owner calls the coordinator's `advanceFrame` on every frame until it is stopped.
class PhotoSelectionFrameClock {
public:
    virtual ~PhotoSelectionFrameClock() = default;

    virtual void start() = 0;
    virtual void stop() = 0;
};

}  // namespace kestrune
