// The map's markers: the largest clusters in view up to a bound, made or filled a few at a time,
// largest first, a frame apart; a move meanwhile never shows a marker that left the view; and an
// answer of tens of thousands of clusters fills the rows there are instead of making more.
#include "collections/MapProjection.hpp"
#include "collections/ui/LibraryMapMarkerListModel.hpp"
#include "support/HangGuard.hpp"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

using namespace kestrune;

namespace {

using Markers = LibraryMapMarkerListModel;

constexpr double kWidth = 400;
constexpr double kHeight = 400;

// `rows` × `columns` clusters `step` degrees apart from 40° N, 0° E, named `prefix` and their
// number; counts 1…64 in a scattered order, so the largest are not the first in the answer.
std::vector<ZorvaneLibraryMapCluster> grid(int rows, int columns, double step, const std::string& prefix = "c-") {
    std::vector<ZorvaneLibraryMapCluster> clusters;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const int number = row * columns + column;
            ZorvaneLibraryMapCluster cluster;
            cluster.id = prefix + std::to_string(number);
            cluster.latitude = 40 + row * step;
            cluster.longitude = column * step;
            cluster.count = 1 + (number * 37) % 64;
            cluster.item.id = "i-" + std::to_string(number);
            clusters.push_back(cluster);
        }
    }
    return clusters;
}

// The ids a view of `region` shows markers for, worked out here from the rule: near the view,
// the largest first, ties in the answer's order, at most `most`.
std::vector<std::string> expectedIDs(const std::vector<ZorvaneLibraryMapCluster>& clusters, const MapRegion& region,
                                     std::size_t most = Markers::most) {
    const auto projection = MapProjection::make(region, kWidth, kHeight);
    std::vector<std::size_t> near;
    const double margin = Markers::side;
    for (std::size_t index = 0; index < clusters.size(); ++index) {
        const auto point = projection->project(clusters[index].latitude, clusters[index].longitude);
        if (point.x >= -margin && point.x <= kWidth + margin && point.y >= -margin && point.y <= kHeight + margin) {
            near.push_back(index);
        }
    }
    std::stable_sort(near.begin(), near.end(),
                     [&](std::size_t a, std::size_t b) { return clusters[a].count > clusters[b].count; });
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < near.size() && i < most; ++i) ids.push_back(clusters[near[i]].id);
    return ids;
}

// The ids of the rows shown, in row order.
std::vector<std::string> shownIDs(const Markers& markers) {
    std::vector<std::string> ids;
    for (const auto& marker : markers.markers()) {
        if (marker.shown) ids.push_back(marker.cluster.id);
    }
    return ids;
}

std::set<std::string> asSet(const std::vector<std::string>& ids) { return {ids.begin(), ids.end()}; }

bool madeAll(const Markers& markers) {
    return QTest::qWaitFor([&] { return !markers.making(); }, kestrune::testing::kHangGuardMs);
}

}  // namespace

TEST(LibraryMapMarkersTest, AFullViewShowsTheLargestFirstAndTheRestAFrameApart) {
    const auto clusters = grid(8, 8, 1);
    const MapRegion whole{43.5, 3.5, 10, 10};
    const auto expected = expectedIDs(clusters, whole);
    ASSERT_EQ(expected.size(), clusters.size());
    Markers markers;
    markers.place(clusters, whole, kWidth, kHeight);
    // The first turn at once: the largest.
    EXPECT_EQ(shownIDs(markers),
              std::vector<std::string>(expected.begin(), expected.begin() + std::ptrdiff_t(Markers::madePerTurn)));
    EXPECT_TRUE(markers.making());
    ASSERT_TRUE(madeAll(markers));
    EXPECT_EQ(shownIDs(markers), expected);
    // Each where the projection puts its cluster, stacked in the answer's order.
    const auto projection = MapProjection::make(whole, kWidth, kHeight);
    for (int row = 0; row < markers.rowCount(); ++row) {
        const auto& cluster = markers.markers()[std::size_t(row)].cluster;
        SCOPED_TRACE(cluster.id);
        const auto point = projection->project(cluster.latitude, cluster.longitude);
        const auto at = markers.index(row);
        EXPECT_DOUBLE_EQ(markers.data(at, Markers::XRole).toDouble(), point.x);
        EXPECT_DOUBLE_EQ(markers.data(at, Markers::YRole).toDouble(), point.y);
        EXPECT_EQ(markers.data(at, Markers::ZRole).toDouble(), std::stod(cluster.id.substr(2)));
        EXPECT_EQ(markers.data(at, Markers::BadgeRole).toString(),
                  cluster.count > 1 ? QString::number(cluster.count) : QString());
    }
}

// A move before the rest is made: the markers that left are hidden at once, the ones still to
// come are those of the new view, and no shown row ever belongs to a cluster out of it.
TEST(LibraryMapMarkersTest, AMoveWhileMarkersAreMadeShowsOnlyTheNewView) {
    const auto clusters = grid(8, 8, 1);
    Markers markers;
    markers.place(clusters, {43.5, 3.5, 10, 10}, kWidth, kHeight);
    ASSERT_TRUE(markers.making());
    // Closer, over the north-east corner.
    const MapRegion corner{46, 6, 2.5, 2.5};
    const auto expected = asSet(expectedIDs(clusters, corner));
    ASSERT_LT(expected.size(), clusters.size());
    markers.place(clusters, corner, kWidth, kHeight);
    bool strayed = false;
    const auto check = [&] {
        for (const auto& id : shownIDs(markers)) strayed = strayed || !expected.count(id);
    };
    check();
    QObject::connect(&markers, &QAbstractItemModel::rowsInserted, check);
    QObject::connect(&markers, &QAbstractItemModel::dataChanged, check);
    ASSERT_TRUE(madeAll(markers));
    EXPECT_EQ(asSet(shownIDs(markers)), expected);
    EXPECT_EQ(shownIDs(markers).size(), expected.size());
    EXPECT_FALSE(strayed);
}

// Thirty thousand clusters in view: the bound's worth of the largest, made a turn at a time. A new
// answer of as many other clusters fills those rows, never more, and a view with few clusters
// keeps the spare rows hidden for the next answer instead of dropping them.
TEST(LibraryMapMarkersTest, ThirtyThousandClustersShowTheLargestInRowsThatAreReused) {
    // 150 × 200 clusters 0.05° apart, all near a view of 7.5° by 10°.
    const MapRegion view{43.75, 5, 8, 10.5};
    const auto first = grid(150, 200, 0.05, "a-");
    auto second = grid(150, 200, 0.05, "b-");
    // Other largest ones in the second answer.
    for (auto& cluster : second) cluster.count = 1 + (cluster.count * 29) % 64;
    ASSERT_EQ(expectedIDs(first, view, first.size()).size(), first.size());

    Markers markers;
    markers.place(first, view, kWidth, kHeight);
    EXPECT_EQ(markers.rowCount(), int(Markers::madePerTurn));
    ASSERT_TRUE(madeAll(markers));
    EXPECT_EQ(markers.rowCount(), int(Markers::most));
    EXPECT_EQ(shownIDs(markers), expectedIDs(first, view));

    QSignalSpy inserted(&markers, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&markers, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&markers, &QAbstractItemModel::modelReset);
    markers.place(second, view, kWidth, kHeight);
    // None of the first stays: every row is hidden until it is filled, a turn's worth at once.
    const auto expected = expectedIDs(second, view);
    EXPECT_EQ(shownIDs(markers),
              std::vector<std::string>(expected.begin(), expected.begin() + std::ptrdiff_t(Markers::madePerTurn)));
    ASSERT_TRUE(madeAll(markers));
    EXPECT_EQ(asSet(shownIDs(markers)), asSet(expected));
    EXPECT_EQ(markers.rowCount(), int(Markers::most));

    // Closer: a few clusters in view, the other rows kept hidden.
    const MapRegion close{45, 5, 0.08, 0.08};
    const auto few = expectedIDs(second, close);
    ASSERT_GT(few.size(), 0u);
    ASSERT_LT(few.size(), Markers::madePerTurn);
    markers.place(second, close, kWidth, kHeight);
    EXPECT_FALSE(markers.making());
    EXPECT_EQ(asSet(shownIDs(markers)), asSet(few));
    // And out again: the hidden rows are filled.
    markers.place(first, view, kWidth, kHeight);
    ASSERT_TRUE(madeAll(markers));
    EXPECT_EQ(asSet(shownIDs(markers)), asSet(expectedIDs(first, view)));
    EXPECT_EQ(markers.rowCount(), int(Markers::most));
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(reset.count(), 0);
}
