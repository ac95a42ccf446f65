/*
 * Offers a fixed set of spring motions as Qt easing curves. The ratio table is expanded at compile
 * time into a matching table of functions, and curve() looks up the closest ratio in the first to
 * pick the function at the same index in the second.
 */
#include "viewer/ui/ImmersiveSpringEasing.hpp"

#include "viewer/ImmersiveSpring.hpp"

#include <array>
#include <chrono>
#include <cmath>
#include <cstddef>

namespace kestrune {

namespace {

constexpr std::array ratios = {ImmersiveSpringEasing::heroDamping, ImmersiveSpringEasing::cancelDamping,
                               ImmersiveSpringEasing::restoreDamping, ImmersiveSpringEasing::snapBackDamping,
                               ImmersiveSpringEasing::pagingDamping};

// The spring's shape depends on its ratio alone; the duration here only names the whole motion.
template <std::size_t Ratio>
qreal springProgress(qreal t) {
    static const ImmersiveSpring spring(std::chrono::milliseconds(1000), ratios[Ratio]);
    return spring.value(t);
}

template <std::size_t... Ratio>
constexpr std::array<QEasingCurve::EasingFunction, sizeof...(Ratio)> functions(std::index_sequence<Ratio...>) {
    return {&springProgress<Ratio>...};
}

constexpr auto springs = functions(std::make_index_sequence<ratios.size()>());

}  // namespace

QEasingCurve ImmersiveSpringEasing::curve(double dampingRatio) {
    std::size_t nearest = 0;
    for (std::size_t i = 1; i < ratios.size(); ++i) {
        // The strict comparison keeps the earlier entry on a tie. A request of 0.5 stays at index
        // 0 (0.9), and so does NaN, for which each comparison is false.
        if (std::abs(ratios[i] - dampingRatio) < std::abs(ratios[nearest] - dampingRatio)) nearest = i;
    }
    QEasingCurve curve;
    curve.setCustomType(springs[nearest]);
    return curve;
}

}  // namespace kestrune
