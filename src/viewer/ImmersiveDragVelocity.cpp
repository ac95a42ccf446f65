/*
 * Keeps a short queue of timed positions and takes the speed along the straight line from the
 * oldest one in the window to the newest.
 */
#include "viewer/ImmersiveDragVelocity.hpp"

namespace kestrune {

void ImmersiveDragVelocity::begin(std::int64_t timeMs, PhotoPoint at) {
    samples_.clear();
    add(timeMs, at);
}

void ImmersiveDragVelocity::add(std::int64_t timeMs, PhotoPoint at) {
    // A clock that goes back restarts the estimate rather than giving a speed of the wrong sign.
    if (!samples_.empty() && timeMs < samples_.back().timeMs) samples_.clear();
    samples_.push_back({timeMs, at});
    while (samples_.size() > 2 && samples_.front().timeMs < timeMs - windowMs) samples_.pop_front();
}

PhotoPoint ImmersiveDragVelocity::velocity(std::int64_t nowMs) const {
    const Sample* first = nullptr;
    for (const Sample& sample : samples_) {
        // Checked again here because add trims only when a move arrives, and always leaves two
        // samples.
        if (sample.timeMs >= nowMs - windowMs) {
            first = &sample;
            break;
        }
    }
    if (!first || first == &samples_.back()) return {};
    const Sample& last = samples_.back();
    const double seconds = double(last.timeMs - first->timeMs) / 1000.0;
    // Samples with equal times would divide by zero. Otherwise 30 points in 50 ms give 600 per
    // second.
    if (!(seconds > 0)) return {};
    return {(last.at.x - first->at.x) / seconds, (last.at.y - first->at.y) / seconds};
}

}  // namespace kestrune
