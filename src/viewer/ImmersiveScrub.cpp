/*
 * Turns a drag on the progress bar into a position. The first call of changed begins the scrub,
 * each further one adds its movement, and ended hands out the seek and returns the object to its
 * initial state.
 */
#include "viewer/ImmersiveScrub.hpp"

#include <algorithm>
#include <cmath>

namespace kestrune {

double ImmersiveScrub::scrubSensitivity(double dy) {
    // Written as a negation so that NaN also gives full speed.
    if (!(dy <= 0)) return 1;
    // 50 points up give 1 / (1 + 1) = 0.5, 150 give 0.25, and from 575 on the minimum of 0.08
    // holds.
    return std::max(1 / (1 + -dy / 50), minimumSensitivity);
}

std::string ImmersiveScrub::scrubSpeedLabel(double sensitivity) {
    if (sensitivity <= 0.12) return "Precise Scrubbing";
    if (sensitivity <= 0.30) return "Fine Scrubbing";
    if (sensitivity <= 0.60) return "Half-Speed Scrubbing";
    return "Scrubbing";
}

double ImmersiveScrub::usableDuration(double duration) {
    return std::isfinite(duration) && duration > 0 ? duration : 0;
}

double ImmersiveScrub::shownPosition(double duration, double playerPosition) const {
    const double position = value_ ? *value_ : (std::isfinite(playerPosition) ? playerPosition : 0);
    return std::min(std::max(usableDuration(duration), 0.0), std::max(position, 0.0));
}

double ImmersiveScrub::fraction(double duration, double shownPosition) {
    const double d = usableDuration(duration);
    if (!(d > 0)) return 0;
    return std::clamp(shownPosition / d, 0.0, 1.0);
}

std::optional<ImmersiveScrub::Began> ImmersiveScrub::changed(double dx, double dy, double width,
                                                                   double duration, double shownPosition,
                                                                   bool playing) {
    const double d = usableDuration(duration);
    if (!(d > 0)) return std::nullopt;
    std::optional<Began> began;
    if (!scrubbing_) {
        scrubbing_ = true;
        wasPlaying_ = playing;
        value_ = shownPosition;
        lastDx_ = 0;
        sensitivity_ = 1;
        began = Began{};
    }
    sensitivity_ = scrubSensitivity(dy);
    // Only the movement since the last change is scaled, so slowing down leaves earlier movement
    // as it was. With 100 s on 200 points, 20 points at full speed add 10 s; 20 more at half speed
    // add 5 s.
    const double delta = std::isfinite(dx) ? dx - lastDx_ : 0;
    if (std::isfinite(dx)) lastDx_ = dx;
    // At least 1, so a bar without width causes no division by zero.
    const double w = std::isfinite(width) ? std::max(width, 1.0) : 1;
    value_ = std::clamp(value_.value_or(shownPosition) + d * (delta / w) * sensitivity_, 0.0, d);
    return began;
}

std::optional<ImmersiveScrub::Seek> ImmersiveScrub::ended(double duration, double shownPosition) {
    std::optional<Seek> seek;
    if (usableDuration(duration) > 0) seek = Seek{value_.value_or(shownPosition), wasPlaying_};
    *this = ImmersiveScrub();
    return seek;
}

std::optional<std::string> ImmersiveScrub::visibleSpeedLabel() const {
    // One point up gives about 0.9804 and no label yet; two give about 0.96 and show it.
    if (!scrubbing_ || !(sensitivity_ < labelledSensitivity)) return std::nullopt;
    return scrubSpeedLabel(sensitivity_);
}

}  // namespace kestrune
