#pragma once

#include <chrono>

namespace kestrune {

// The motion of every animation of the viewer's pages and flights: a damped spring that comes to
// rest within the animation's duration. The shape depends on the damping ratio alone; the duration
// is how long the animation that follows this curve runs.
class ImmersiveSpring {
public:
    // A ratio of 1 or more never overshoots; below 1 the spring swings past its end and back.
    // Ratios that are not positive numbers are taken as the smallest one kept, `minimumDamping`.
    ImmersiveSpring(std::chrono::milliseconds duration, double dampingRatio);

    static constexpr double minimumDamping = 0.05;

    std::chrono::milliseconds duration() const { return duration_; }
    double dampingRatio() const { return damping_; }

    // Progress through the motion at `t`, the elapsed fraction of the duration: exactly 0 at 0 and
    // before, exactly 1 at 1 and after, and for t outside [0, 1] or not a number, the nearer end.
    double value(double t) const;

private:
    double raw(double t) const;

    std::chrono::milliseconds duration_;
    double damping_;
    // Natural angular frequency per duration, chosen so the motion has settled at t = 1.
    double omega_;
    // What the undamped remainder leaves at t = 1; spread over the motion so it ends exactly at 1.
    double residual_;
};

}  // namespace kestrune
