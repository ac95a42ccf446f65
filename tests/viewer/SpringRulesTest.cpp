// The spring every page and flight animation follows: pinned ends, a settled finish and an
// overshoot that the damping ratio bounds.
#include "viewer/ImmersiveSpring.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace kestrune;
using namespace std::chrono_literals;

namespace {

TEST(SpringRulesTest, StartsAtZeroEndsExactlyAtOneAndOvershootsNoMoreThanItsDampingAllows) {
    struct Row {
        std::string name;
        double damping;
        // The largest swing past the end: e^(−πζ/√(1−ζ²)) below 1, none from 1 on.
        double maxOvershoot;
        // Whether the swing past the end falls within the motion.
        bool swingsPast;
        // Settled: within this of the end for the last tenth of the motion.
        double settledBy;
    };
    const std::vector<Row> rows = {
        {"the flights", 0.9, 0.0016, true, 0.002},
        {"a page change: its swing would come after the end", 0.97, 1e-4, false, 0.002},
        {"a springy one", 0.5, 0.165, true, 0.002},
        {"critically damped", 1.0, 0, false, 0.002},
        {"overdamped", 2.5, 0, false, 0.002},
        {"heavily overdamped", 40, 0, false, 0.002},
        {"next to critical, from above", 1.0000001, 0, false, 0.002},
        {"no damping given is the least kept", 0, 0.86, true, 0.002},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ImmersiveSpring spring(320ms, row.damping);
        EXPECT_EQ(spring.value(0), 0);
        EXPECT_EQ(spring.value(1), 1);
        double previous = 0;
        double peak = 0;
        for (int i = 1; i < 1000; ++i) {
            const double t = i / 1000.0;
            const double v = spring.value(t);
            ASSERT_TRUE(std::isfinite(v)) << t;
            peak = std::max(peak, v);
            if (!row.swingsPast) {
                EXPECT_GE(v, previous - 1e-12) << "a damped spring never turns back, at " << t;
            }
            if (t >= 0.9) {
                EXPECT_NEAR(v, 1, row.settledBy) << t;
            }
            previous = v;
        }
        EXPECT_LE(peak - 1, row.maxOvershoot);
        if (row.swingsPast) {
            EXPECT_GT(peak, 1) << "an underdamped spring swings past its end";
        }
    }
}

TEST(SpringRulesTest, TimesOutsideTheMotionGiveItsNearerEnd) {
    const ImmersiveSpring spring(180ms, 0.96);
    EXPECT_EQ(spring.duration(), 180ms);
    EXPECT_EQ(spring.value(-0.5), 0);
    EXPECT_EQ(spring.value(1.5), 1);
    EXPECT_EQ(spring.value(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(ImmersiveSpring(180ms, std::numeric_limits<double>::quiet_NaN()).dampingRatio(),
              ImmersiveSpring::minimumDamping);
}

}  // namespace
