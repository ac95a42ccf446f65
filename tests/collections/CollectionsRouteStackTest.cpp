// How the Collections stack follows the path: which route pages stay, which are retitled, and
// which of the path's routes are pushed.
#include "collections/CollectionsRouteStack.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kestrune;

namespace {

using Stack = CollectionsRouteStack;
using Pages = std::vector<Stack::Page>;

const Stack::Page summer{"personalAlbum:a1", "Summer"};
const Stack::Page winter{"personalAlbum:a3", "Winter"};
const Stack::Page trips{"sharedAlbum:g-1", "Trips"};
const Stack::Page map{"map", "Map"};
const Stack::Page people{"people", "People"};

TEST(CollectionsRouteStackTest, KeepsTheLeadingPagesThePathStillHasAndPushesTheRest) {
    struct Row {
        std::string name;
        Pages stack;
        Pages path;
        Stack::Change change;
    };
    const std::vector<Row> rows = {
        {"nothing shown, nothing wanted", {}, {}, {0, {}, {}}},
        {"the same path", {summer, map}, {summer, map}, {2, {}, {}}},
        {"a deeper path", {summer}, {summer, map, people}, {1, {}, {1, 2}}},
        {"from the list alone", {}, {trips, map}, {0, {}, {0, 1}}},
        {"a shorter path", {summer, map, people}, {summer}, {1, {}, {}}},
        {"the empty path", {summer, map}, {}, {0, {}, {}}},
        // The map stays the second route, but over another album it is another page.
        {"a different branch at depth 1", {summer, map}, {winter, map}, {0, {}, {0, 1}}},
        {"a different branch at depth 2", {summer, map, people}, {summer, people}, {1, {}, {1}}},
        {"a retitled page kept", {trips, map}, {{trips.key, "Journeys"}, map}, {2, {{0, "Journeys"}}, {}}},
        // Only pages that stay are retitled; the new one above comes with its own title.
        {"a retitled page under a new branch", {{trips.key, "Old"}, map}, {trips, people}, {1, {{0, "Trips"}}, {1}}},
        // Keys tell pages apart; a title alone never replaces a page.
        {"the same title under another key", {{"recent", "Map"}}, {map}, {0, {}, {0}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Stack::Change change = Stack::change(row.stack, row.path);
        EXPECT_EQ(change.keep, row.change.keep);
        EXPECT_EQ(change.retitle, row.change.retitle);
        EXPECT_EQ(change.push, row.change.push);
    }
}

}  // namespace
