/*
 * Keeps a list model of map markers in step with the clusters that place() is given, reusing rows
 * so that their views survive. place() first matches the existing rows to the wanted clusters by
 * id, hides those without a match and announces what changed. The clusters left without a row go
 * into pending_, which makeMore() works through in turns, calling itself back through the timer
 * until the queue is empty. Rows are hidden but never removed, so a row number stays valid once
 * given out.
 */
#include "collections/ui/LibraryMapMarkerListModel.hpp"

#include "collections/MapMarkerChoice.hpp"
#include "photos/ui/PhotosItemListModel.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace kestrune {

LibraryMapMarkerListModel::LibraryMapMarkerListModel(QObject* parent) : QAbstractListModel(parent) {
    // Single shot, because makeMore() starts the timer again only while something is left in the
    // queue.
    more_.setSingleShot(true);
    more_.setInterval(16);
    connect(&more_, &QTimer::timeout, this, &LibraryMapMarkerListModel::makeMore);
}

int LibraryMapMarkerListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(markers_.size());
}

QVariant LibraryMapMarkerListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= int(markers_.size())) return {};
    const Marker& marker = markers_[std::size_t(index.row())];
    const ZorvaneLibraryMapCluster& cluster = marker.cluster;
    switch (role) {
    case ClusterIDRole: return QString::fromStdString(cluster.id);
    case ItemIDRole: return QString::fromStdString(cluster.item.id);
    case ItemRole: return PhotosItemListModel::itemMap(cluster.item);
    case CountRole: return qint64(cluster.count);
    case BadgeRole: return cluster.count > 1 ? QString::number(cluster.count) : QString();
    case XRole: return marker.x;
    case YRole: return marker.y;
    case ZRole: return double(marker.order);
    case ShownRole: return marker.shown;
    default: return {};
    }
}

QHash<int, QByteArray> LibraryMapMarkerListModel::roleNames() const {
    return {{ClusterIDRole, "clusterID"}, {ItemIDRole, "itemID"}, {ItemRole, "item"},
            {CountRole, "count"},         {BadgeRole, "badge"},   {XRole, "markerX"},
            {YRole, "markerY"},           {ZRole, "markerZ"},     {ShownRole, "shown"}};
}

void LibraryMapMarkerListModel::place(const std::vector<ZorvaneLibraryMapCluster>& clusters,
                                         const MapRegion& region, double width, double height) {
    const auto places = MapMarkerChoice::largestInView(clusters, region, width, height, side, most);
    // The keys view the ids inside `clusters`, which outlives this local map. With a duplicate id
    // emplace keeps the first place, and the later one gets its row through the queue.
    std::unordered_map<std::string_view, std::size_t> placeByID;
    for (std::size_t index = 0; index < places.size(); ++index) placeByID.emplace(clusters[places[index].cluster].id, index);

    // A row whose cluster is still asked for keeps its view: only what changed is told.
    std::vector<bool> shown(places.size(), false);
    std::vector<int> refilled;
    std::vector<int> hidden;
    bool moved = false;
    for (std::size_t row = 0; row < markers_.size(); ++row) {
        Marker& marker = markers_[row];
        const auto found = placeByID.find(marker.cluster.id);
        // A hidden row still holds its last cluster, so it can match here and come back without
        // queueing. A place already taken by an earlier row is not given out twice: the second row
        // with that id is hidden.
        if (found == placeByID.end() || shown[found->second]) {
            if (marker.shown) hidden.push_back(int(row));
            marker.shown = false;
            continue;
        }
        shown[found->second] = true;
        const MapMarkerChoice::Place& place = places[found->second];
        const ZorvaneLibraryMapCluster& cluster = clusters[place.cluster];
        // Compared before the next line overwrites the old cluster. Such a row announces all its
        // roles, while a row that only moved is covered by the one position signal below.
        if (!marker.shown || !(marker.cluster == cluster)) refilled.push_back(int(row));
        if (!(marker.cluster == cluster)) marker.cluster = cluster;
        marker.shown = true;
        moved = moved || marker.x != place.x || marker.y != place.y || marker.order != place.cluster;
        marker.x = place.x;
        marker.y = place.y;
        marker.order = place.cluster;
    }
    // Announced after the loop, so a view that reads back on a signal finds every row already
    // matched to the new placing.
    for (const int row : hidden) Q_EMIT dataChanged(index(row), index(row), {ShownRole});
    for (const int row : refilled) Q_EMIT dataChanged(index(row), index(row));
    // One signal spans all rows instead of one for each; `moved` can only be true when there is at
    // least one row, so the range is valid.
    if (moved) Q_EMIT dataChanged(index(0), index(int(markers_.size()) - 1), {XRole, YRole, ZRole});

    // What an earlier placing still had queued is dropped: a cluster that is still wanted has no
    // shown row and is queued again here with its new position.
    pending_.clear();
    nextPending_ = 0;
    for (std::size_t index = 0; index < places.size(); ++index) {
        if (shown[index]) continue;
        const MapMarkerChoice::Place& place = places[index];
        pending_.push_back({clusters[place.cluster], place.cluster, place.x, place.y, true});
    }
    makeMore();
}

void LibraryMapMarkerListModel::makeMore() {
    std::size_t made = 0;
    for (; nextPending_ < pending_.size(); ++nextPending_) {
        // Checked before a marker is made, so the timer starts only if one is left over: 40
        // pending markers come as 16, 16 and 8, while exactly 16 finish in one turn.
        if (made == madePerTurn) {
            more_.start();
            return;
        }
        Marker& marker = pending_[nextPending_];
        // A row is added only when none is hidden, so the rows never outnumber the markers shown
        // at one time. Pending markers carry shown = true, so a row filled here is not picked
        // again.
        const auto spare = std::find_if(markers_.begin(), markers_.end(), [](const Marker& row) { return !row.shown; });
        if (spare != markers_.end()) {
            *spare = std::move(marker);
            const int row = int(spare - markers_.begin());
            Q_EMIT dataChanged(index(row), index(row));
        } else {
            beginInsertRows(QModelIndex(), int(markers_.size()), int(markers_.size()));
            markers_.push_back(std::move(marker));
            endInsertRows();
        }
        ++made;
    }
    pending_.clear();
    nextPending_ = 0;
    // place() may get here while an earlier turn is still scheduled; without the stop, making()
    // would stay true with nothing left to make.
    more_.stop();
}

}  // namespace kestrune

#include "moc_LibraryMapMarkerListModel.cpp"
