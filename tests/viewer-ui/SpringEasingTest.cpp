// The springs the viewer's animations follow, as Qt easing curves.
#include "viewer/ui/ImmersiveSpringEasing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace kestrune;

namespace {

// Each ratio the viewer animates with starts at 0, ends exactly at 1, keeps within a small
// overshoot on the way and ends settled; another ratio takes the nearest curve.
TEST(SpringEasingTest, EachSpringStartsAtZeroEndsAtOneAndOvershootsLittle) {
    struct Row {
        double damping;
        double maxOvershoot;
        bool overshoots;
    };
    const std::vector<Row> rows = {
        {ImmersiveSpringEasing::heroDamping, 0.01, true},
        {ImmersiveSpringEasing::cancelDamping, 0.01, true},
        {ImmersiveSpringEasing::restoreDamping, 0.005, false},
        {ImmersiveSpringEasing::snapBackDamping, 0.005, false},
        {ImmersiveSpringEasing::pagingDamping, 0.005, false},
        {0.5, 0.01, true},
    };
    for (const Row& row : rows) {
        const QEasingCurve curve = ImmersiveSpringEasing::curve(row.damping);
        EXPECT_EQ(curve.type(), QEasingCurve::Custom) << row.damping;
        EXPECT_DOUBLE_EQ(curve.valueForProgress(0), 0) << row.damping;
        EXPECT_DOUBLE_EQ(curve.valueForProgress(1), 1) << row.damping;
        double peak = 0;
        double lowest = 0;
        for (int step = 0; step <= 1000; ++step) {
            const double value = curve.valueForProgress(step / 1000.0);
            peak = std::max(peak, value);
            lowest = std::min(lowest, value);
        }
        if (row.overshoots) {
            EXPECT_GT(peak, 1) << row.damping << ": it swings past its end";
        }
        EXPECT_LE(peak, 1 + row.maxOvershoot) << row.damping;
        EXPECT_GE(lowest, 0) << row.damping;
        // Most of the motion is done early, as a spring's is.
        EXPECT_GT(curve.valueForProgress(0.5), 0.95) << row.damping;
        EXPECT_NEAR(curve.valueForProgress(0.95), 1, 0.01) << row.damping;
    }
}

}  // namespace
