// The map's markers made a few at a time: a view full of clusters shows the first turn at once and
// the rest a frame apart, in the clusters' order, and a move meanwhile never brings back a marker
// that left the view.
#include "collections/MapProjection.hpp"
#include "collections/ui/IOSLibraryMapMarkerListModel.hpp"

#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kestrune;

namespace {

constexpr double kWidth = 400;
constexpr double kHeight = 400;

// Eight rows of eight clusters a degree apart, 40°–47° N, 0°–7° E.
std::vector<ZorvaneLibraryMapCluster> grid() {
    std::vector<ZorvaneLibraryMapCluster> clusters;
    for (int row = 0; row < 8; ++row) {
        for (int column = 0; column < 8; ++column) {
            ZorvaneLibraryMapCluster cluster;
            cluster.id = "c-" + std::to_string(row * 8 + column);
            cluster.latitude = 40 + row;
            cluster.longitude = column;
            cluster.count = 1;
            cluster.item.id = "i-" + std::to_string(row * 8 + column);
            clusters.push_back(cluster);
        }
    }
    return clusters;
}

// The clusters a view of `region` shows, by index, in order.
std::vector<std::size_t> inView(const std::vector<ZorvaneLibraryMapCluster>& clusters, const MapRegion& region) {
    const auto projection = MapProjection::make(region, kWidth, kHeight);
    std::vector<std::size_t> shown;
    const double margin = IOSLibraryMapMarkerListModel::side;
    for (std::size_t index = 0; index < clusters.size(); ++index) {
        const auto point = projection->project(clusters[index].latitude, clusters[index].longitude);
        if (point.x >= -margin && point.x <= kWidth + margin && point.y >= -margin && point.y <= kHeight + margin) {
            shown.push_back(index);
        }
    }
    return shown;
}

std::vector<std::size_t> rows(const IOSLibraryMapMarkerListModel& markers) {
    std::vector<std::size_t> shown;
    for (const auto& marker : markers.markers()) shown.push_back(marker.cluster);
    return shown;
}

bool madeAll(const IOSLibraryMapMarkerListModel& markers) {
    return QTest::qWaitFor([&] { return !markers.making(); }, 30000);
}

}  // namespace

TEST(LibraryMapMarkersTest, AFullViewShowsTheFirstTurnAtOnceAndTheRestInOrder) {
    const auto clusters = grid();
    const MapRegion whole{43.5, 3.5, 10, 10};
    ASSERT_EQ(inView(clusters, whole).size(), clusters.size());
    IOSLibraryMapMarkerListModel markers;
    markers.place(clusters, whole, kWidth, kHeight);
    ASSERT_EQ(markers.rowCount(), int(IOSLibraryMapMarkerListModel::madePerTurn));
    EXPECT_TRUE(markers.making());
    ASSERT_TRUE(madeAll(markers));
    EXPECT_EQ(rows(markers), inView(clusters, whole));
    // Each where the projection puts its cluster.
    const auto projection = MapProjection::make(whole, kWidth, kHeight);
    const auto last = markers.index(markers.rowCount() - 1);
    const auto point = projection->project(47, 7);
    EXPECT_DOUBLE_EQ(markers.data(last, IOSLibraryMapMarkerListModel::XRole).toDouble(), point.x);
    EXPECT_DOUBLE_EQ(markers.data(last, IOSLibraryMapMarkerListModel::YRole).toDouble(), point.y);
}

// A move before the rest is made: the markers that left go at once, the ones still to come are
// those of the new view, and no row ever belongs to a cluster out of it.
TEST(LibraryMapMarkersTest, AMoveWhileMarkersAreMadeShowsOnlyTheNewView) {
    const auto clusters = grid();
    IOSLibraryMapMarkerListModel markers;
    markers.place(clusters, {43.5, 3.5, 10, 10}, kWidth, kHeight);
    ASSERT_TRUE(markers.making());
    // Closer, over the north-east corner.
    const MapRegion corner{46, 6, 2.5, 2.5};
    const auto expected = inView(clusters, corner);
    ASSERT_LT(expected.size(), clusters.size());
    markers.place(clusters, corner, kWidth, kHeight);
    bool strayed = false;
    QObject::connect(&markers, &QAbstractItemModel::rowsInserted, [&] {
        for (const std::size_t cluster : rows(markers)) {
            strayed = strayed || std::find(expected.begin(), expected.end(), cluster) == expected.end();
        }
    });
    ASSERT_TRUE(madeAll(markers));
    EXPECT_EQ(rows(markers), expected);
    EXPECT_FALSE(strayed);
}
