// The speed of a drag, from where its last moves were and when: what the release rules of the
// pager and of the pull-down take as the finger's speed.
#include "viewer/ImmersiveDragVelocity.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using namespace kestrune;

namespace {

// Times are in milliseconds and speeds in points per second: 30 points left in 30 ms is −1000. In
// the second row the whole drag would average about 367, but the last 100 ms give 1000. No time
// between moves gives zero, not a division by zero.
TEST(DragVelocityTest, OnlyTheMovesOfTheLast100MsBeforeTheReleaseCount) {
    struct Row {
        std::string name;
        std::vector<std::pair<std::int64_t, PhotoPoint>> moves;
        std::int64_t releasedAt;
        PhotoPoint velocity;
    };
    const std::vector<Row> rows = {
        {"steady flick left", {{0, {0, 0}}, {10, {-10, 0}}, {20, {-20, 0}}, {30, {-30, 0}}}, 30, {-1000, 0}},
        {"slow then fast: the last 100 ms only",
         {{0, {0, 0}}, {200, {0, 10}}, {250, {0, 60}}, {300, {0, 110}}},
         300,
         {0, 1000}},
        {"stopped before the release", {{0, {0, 0}}, {10, {0, 40}}, {20, {0, 80}}}, 400, {0, 0}},
        {"a press without moves", {{5, {0, 0}}}, 5, {0, 0}},
        {"moves at one instant", {{5, {0, 0}}, {5, {30, 0}}}, 5, {0, 0}},
        {"a clock that goes back starts again", {{100, {0, 0}}, {110, {50, 0}}, {50, {0, 0}}, {60, {10, 0}}}, 60,
         {1000, 0}},
    };
    for (const Row& row : rows) {
        ImmersiveDragVelocity velocity;
        // The first position opens the drag and the rest are added in order, so a row needs at
        // least one. The release time is passed apart, which lets a pause after the last move
        // count.
        velocity.begin(row.moves.front().first, row.moves.front().second);
        for (std::size_t i = 1; i < row.moves.size(); ++i) velocity.add(row.moves[i].first, row.moves[i].second);
        const PhotoPoint v = velocity.velocity(row.releasedAt);
        EXPECT_NEAR(v.x, row.velocity.x, 1e-6) << row.name;
        EXPECT_NEAR(v.y, row.velocity.y, 1e-6) << row.name;
    }
}

}  // namespace
