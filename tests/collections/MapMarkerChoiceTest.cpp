// Which clusters get a marker: those near the view, the largest first up to the bound, ties in
// the answer's order, a repeated id once, each at its place in the view.
#include "collections/MapMarkerChoice.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using namespace kestrune;

namespace {

struct Given {
    std::string id;
    double latitude = 0;
    double longitude = 0;
    std::int64_t count = 1;
};

// "id@x,y" for each marker chosen, in its order.
std::vector<std::string> chosen(const std::vector<Given>& given, std::size_t most, double width = 100) {
    std::vector<ZorvaneLibraryMapCluster> clusters;
    for (const Given& one : given) {
        ZorvaneLibraryMapCluster cluster;
        cluster.id = one.id;
        cluster.latitude = one.latitude;
        cluster.longitude = one.longitude;
        cluster.count = one.count;
        clusters.push_back(cluster);
    }
    // Ten pixels a degree: x = 50 + 10 × longitude, y = 50 − 10 × latitude; the margin reaches
    // 10.8 degrees from the centre.
    const MapRegion region{0, 0, 10, 10};
    std::vector<std::string> shown;
    for (const auto& place : MapMarkerChoice::largestInView(clusters, region, width, 100, 58, most)) {
        shown.push_back(clusters[place.cluster].id + "@" + std::to_string(std::lround(place.x)) + "," +
                        std::to_string(std::lround(place.y)));
    }
    return shown;
}

}  // namespace

TEST(MapMarkerChoiceTest, TheLargestNearTheViewUpToTheBound) {
    constexpr auto huge = std::numeric_limits<std::int64_t>::max();
    struct Row {
        const char* name;
        std::vector<Given> clusters;
        std::size_t most;
        std::vector<std::string> expected;
    };
    const std::vector<Row> rows = {
        {"largest first, ties in the answer's order",
         {{"a", 0, 0, 1}, {"b", 1, 1, 5}, {"c", 2, 2, 5}, {"d", 3, 3, 9}},
         10,
         {"d@80,20", "b@60,40", "c@70,30", "a@50,50"}},
        {"within the margin and beyond it",
         {{"east", 0, 10.7}, {"far-east", 0, 10.9}, {"far-north", 10.9, 0}, {"south", -10.7, 0}, {"far-west", 0, -11}},
         10,
         {"east@157,50", "south@50,157"}},
        {"the bound keeps the largest",
         {{"e1", 0, 0, 1}, {"e2", 0, 0, 2}, {"e6", 0, 0, 6}, {"e3", 0, 0, 3}, {"e5", 0, 0, 5}, {"e4", 0, 0, 4}},
         3,
         {"e6@50,50", "e5@50,50", "e4@50,50"}},
        {"a repeated id once, where it ranks first",
         {{"a", 0, 0, 1}, {"b", 0, 1, 2}, {"a", 0, 2, 7}},
         10,
         {"a@70,50", "b@60,50"}},
        {"a repeat takes no room from the others",
         {{"a", 0, 0, 7}, {"a", 0, 1, 6}, {"b", 0, 2, 1}},
         2,
         {"a@50,50", "b@70,50"}},
        {"counts at the ends of their range",
         {{"negative", 0, 0, -5}, {"huge", 0, 1, huge}, {"zero", 0, 2, 0}},
         10,
         {"huge@60,50", "zero@70,50", "negative@50,50"}},
        {"a bound of nothing", {{"a", 0, 0, 1}}, 0, {}},
        {"no clusters", {}, 10, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(chosen(row.clusters, row.most), row.expected);
    }
    // A view without area shows nothing.
    EXPECT_TRUE(chosen({{"a", 0, 0, 1}}, 10, 0).empty());
}
