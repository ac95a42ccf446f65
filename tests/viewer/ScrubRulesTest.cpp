// Scrubbing a video: relative movement slowed by moving up, the labels that name the speed, the
// ends that pin the position, and a tap that keeps it.
#include "viewer/ImmersiveScrub.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using namespace kestrune;

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(ScrubRulesTest, MovingUpSlowsTheScrubInNamedSteps) {
    struct Row {
        std::string name;
        // Negative is up, so "50 points" in the rows is written as -50.
        double dy;
        // The rows follow 1 / (1 + 0.02 × points up), with a floor of 0.08. At 50 points that is 1
        // / 2 = 0.5, and at 575 it is 1 / 12.5 = 0.08. Level and downward movement give 1.
        double sensitivity;
        std::optional<std::string> label;
    };
    const std::vector<Row> rows = {
        {"level", 0, 1, std::nullopt},
        {"down never speeds up", 80, 1, std::nullopt},
        {"one point up is still full speed to the eye", -1, 1 / 1.02, std::nullopt},
        {"a little more shows the label", -1.1, 1 / 1.022, "Scrubbing"},
        {"33 points", -33, 1 / 1.66, "Scrubbing"},
        {"34 points", -34, 1 / 1.68, "Half-Speed Scrubbing"},
        {"50 points halves the speed", -50, 0.5, "Half-Speed Scrubbing"},
        {"117 points", -117, 1 / 3.34, "Fine Scrubbing"},
        {"367 points", -367, 1 / 8.34, "Precise Scrubbing"},
        {"575 points reaches the slowest", -575, 0.08, "Precise Scrubbing"},
        {"and it goes no slower", -2000, 0.08, "Precise Scrubbing"},
        {"no number is full speed", nan, 1, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_NEAR(ImmersiveScrub::scrubSensitivity(row.dy), row.sensitivity, 1e-12);
        ImmersiveScrub scrub;
        // Besides the movement: a bar 400 wide, a duration of 100, the player at 20 and playing. A
        // single change is enough to set the speed and its label.
        scrub.changed(0, row.dy, 400, 100, 20, true);
        EXPECT_EQ(scrub.visibleSpeedLabel(), row.label);
    }
    // A limit belongs to the slower label: exactly 0.12 is already precise, 0.3 fine and 0.6 half
    // speed. So 33 points, at about 0.602, keep the plain label and 34, at about 0.595, do not.
    EXPECT_EQ(ImmersiveScrub::scrubSpeedLabel(0.12), "Precise Scrubbing");
    EXPECT_EQ(ImmersiveScrub::scrubSpeedLabel(0.3), "Fine Scrubbing");
    EXPECT_EQ(ImmersiveScrub::scrubSpeedLabel(0.6), "Half-Speed Scrubbing");
}

TEST(ScrubRulesTest, ADragMovesThePositionRelativelyAndPinsItAtTheEnds) {
    // A 100 s video on a bar 400 points wide; each row is a drag of (dx, dy) changes.
    struct Row {
        std::string name;
        double startPosition;
        // Both numbers are totals since the drag began, not steps. In the third row the first 200
        // points at full speed add 50, to 70; the next 200 at half speed add 25, giving 95.
        // Distance already covered is not rescaled when the speed changes.
        std::vector<std::pair<double, double>> changes;
        double position;
    };
    const std::vector<Row> rows = {
        {"the full width is the whole duration", 20, {{0, 0}, {100, 0}, {200, 0}}, 70},
        {"50 points up, the full width is half of it", 20, {{0, -50}, {400, -50}}, 70},
        {"the speed changes with the height as the drag goes", 20, {{200, 0}, {400, -50}}, 95},
        {"left", 20, {{-40, 0}}, 10},
        {"past the end: pinned at the duration", 90, {{200, 0}}, 100},
        {"and coming back moves from the end, not from beyond it", 90, {{200, 0}, {150, 0}}, 87.5},
        {"past the start: pinned at 0", 10, {{-300, 5}}, 0},
        {"a movement that is not a number moves nothing", 20, {{nan, 0}, {40, 0}}, 30},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ImmersiveScrub scrub;
        // The player's position counts when the drag begins, and later changes build on the
        // scrub's own value. In the first row, starting again from 20 at the last change would
        // give 45 instead of 70.
        for (auto [dx, dy] : row.changes) scrub.changed(dx, dy, 400, 100, row.startPosition, false);
        ASSERT_TRUE(scrub.scrubbingValue());
        EXPECT_NEAR(*scrub.scrubbingValue(), row.position, 1e-9);
        // The player is said to be at 3, a value no row ends on, so a match can only come from the
        // scrub.
        EXPECT_NEAR(scrub.shownPosition(100, 3), row.position, 1e-9) << "the bar shows the scrub, not the player";
        const auto seek = scrub.ended(100, row.startPosition);
        ASSERT_TRUE(seek);
        EXPECT_NEAR(seek->target, row.position, 1e-9);
    }
}

TEST(ScrubRulesTest, ATapPausesSeeksToWhereTheBarIsAndResumesOnlyWhatWasPlaying) {
    for (bool playing : {true, false}) {
        SCOPED_TRACE(playing ? "playing" : "paused");
        ImmersiveScrub scrub;
        // The first change begins the scrub and returns what to do with the player; later ones
        // return nothing. Pausing is requested even when the player was not playing.
        const auto began = scrub.changed(0, 0, 400, 100, 42.5, playing);
        ASSERT_TRUE(began);
        EXPECT_TRUE(began->pausePlayer);
        // The player is reported as paused now, as it would be after the request above. The resume
        // flag below must still match the first report, or a playing video would stay paused after
        // a scrub.
        EXPECT_FALSE(scrub.changed(0, 0, 400, 100, 42.5, false)) << "only the first change begins";
        const auto seek = scrub.ended(100, 42.5);
        ASSERT_TRUE(seek);
        // An exact comparison, because a tap adds no movement to the starting position.
        EXPECT_EQ(seek->target, 42.5);
        EXPECT_EQ(seek->resume, playing);
        EXPECT_FALSE(scrub.isScrubbing());
        EXPECT_FALSE(scrub.scrubbingValue());
    }

    // A slow scrub leaves no label behind when it ends.
    ImmersiveScrub scrub;
    scrub.changed(0, -400, 400, 100, 10, true);
    ASSERT_TRUE(scrub.visibleSpeedLabel());
    scrub.ended(100, 10);
    EXPECT_FALSE(scrub.visibleSpeedLabel());
    // Ending returns the speed to 1 along with hiding the label, so nothing carries over.
    EXPECT_EQ(scrub.sensitivity(), 1);
}

TEST(ScrubRulesTest, WithoutADurationTheBarIsEmptyAndDragsDoNothing) {
    // Zero, negative, not a number and endless all count as having no duration. Such a drag never
    // begins, so its end has no seek to offer either.
    for (double duration : {0.0, -5.0, nan, inf}) {
        SCOPED_TRACE(duration);
        ImmersiveScrub scrub;
        EXPECT_EQ(ImmersiveScrub::fraction(duration, 30), 0);
        EXPECT_EQ(scrub.shownPosition(duration, 30), 0);
        EXPECT_FALSE(scrub.changed(100, 0, 400, duration, 0, true));
        EXPECT_FALSE(scrub.isScrubbing());
        EXPECT_FALSE(scrub.ended(duration, 0));
    }
    ImmersiveScrub scrub;
    EXPECT_EQ(scrub.shownPosition(100, 25), 25);
    // Without a scrub the bar shows the player's position, held between 0 and the duration; a
    // position that is not a number becomes 0.
    EXPECT_EQ(scrub.shownPosition(100, 130), 100);
    EXPECT_EQ(scrub.shownPosition(100, -3), 0);
    EXPECT_EQ(scrub.shownPosition(100, nan), 0);
    EXPECT_EQ(ImmersiveScrub::fraction(100, 25), 0.25);
    EXPECT_EQ(ImmersiveScrub::fraction(100, 130), 1);
}

}  // namespace
