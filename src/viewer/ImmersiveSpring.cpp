#include "viewer/ImmersiveSpring.hpp"

#include <cmath>

namespace kestrune {

namespace {

// How far from its end the spring may still be at the end of the duration, before the remainder is
// spread out: small enough that the spreading never shows.
constexpr double settled = 1e-4;

// The largest distance from the end the spring can still have at t = 1, for a frequency `omega`.
double remainderBound(double damping, double omega) {
    if (damping < 1) return std::exp(-damping * omega) / std::sqrt(1 - damping * damping);
    if (damping == 1) return (1 + omega) * std::exp(-omega);
    const double root = std::sqrt(damping * damping - 1);
    return (1 + damping / root) / 2 * std::exp(-(damping - root) * omega);
}

}  // namespace

ImmersiveSpring::ImmersiveSpring(std::chrono::milliseconds duration, double dampingRatio)
    : duration_(duration),
      damping_(dampingRatio > minimumDamping && std::isfinite(dampingRatio) ? dampingRatio : minimumDamping),
      omega_(0),
      residual_(0) {
    // Next to 1 the two overdamped modes cancel badly; the critically damped form is the same motion.
    if (std::abs(damping_ - 1) < 1e-6) damping_ = 1;
    // The bound falls as the frequency grows; halve the bracket until it meets the settled distance.
    double low = 0;
    double high = 1;
    while (remainderBound(damping_, high) > settled) high *= 2;
    for (int i = 0; i < 60; ++i) {
        const double mid = (low + high) / 2;
        (remainderBound(damping_, mid) > settled ? low : high) = mid;
    }
    omega_ = high;
    residual_ = 1 - raw(1);
}

double ImmersiveSpring::raw(double t) const {
    const double z = damping_;
    const double w = omega_;
    if (z < 1) {
        const double wd = w * std::sqrt(1 - z * z);
        return 1 - std::exp(-z * w * t) * (std::cos(wd * t) + z / std::sqrt(1 - z * z) * std::sin(wd * t));
    }
    if (z == 1) return 1 - (1 + w * t) * std::exp(-w * t);
    // Two decaying modes, kept apart so a heavy damping never multiplies a huge growth by a tiny decay.
    const double root = std::sqrt(z * z - 1);
    const double slow = (1 + z / root) / 2 * std::exp(-(z - root) * w * t);
    const double fast = (1 - z / root) / 2 * std::exp(-(z + root) * w * t);
    return 1 - slow - fast;
}

double ImmersiveSpring::value(double t) const {
    if (!(t > 0)) return 0;
    if (t >= 1) return 1;
    return raw(t) + residual_ * t;
}

}  // namespace kestrune
