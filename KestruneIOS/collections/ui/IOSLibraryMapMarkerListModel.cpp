#include "collections/ui/IOSLibraryMapMarkerListModel.hpp"

#include "collections/MapProjection.hpp"
#include "photos/ui/IOSPhotosItemListModel.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>

namespace kestrune {

IOSLibraryMapMarkerListModel::IOSLibraryMapMarkerListModel(QObject* parent) : QAbstractListModel(parent) {
    more_.setSingleShot(true);
    more_.setInterval(16);
    connect(&more_, &QTimer::timeout, this, &IOSLibraryMapMarkerListModel::makeMore);
}

int IOSLibraryMapMarkerListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(markers_.size());
}

QVariant IOSLibraryMapMarkerListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= int(markers_.size())) return {};
    const Marker& marker = markers_[std::size_t(index.row())];
    const ZorvaneLibraryMapCluster& cluster = clusters_[marker.cluster];
    switch (role) {
    case ClusterIDRole: return QString::fromStdString(cluster.id);
    case ItemIDRole: return QString::fromStdString(cluster.item.id);
    case ItemRole: return IOSPhotosItemListModel::itemMap(cluster.item);
    case CountRole: return qint64(cluster.count);
    case BadgeRole: return cluster.count > 1 ? QString::number(cluster.count) : QString();
    case XRole: return marker.x;
    case YRole: return marker.y;
    default: return {};
    }
}

QHash<int, QByteArray> IOSLibraryMapMarkerListModel::roleNames() const {
    return {{ClusterIDRole, "clusterID"}, {ItemIDRole, "itemID"}, {ItemRole, "item"}, {CountRole, "count"},
            {BadgeRole, "badge"},         {XRole, "markerX"},     {YRole, "markerY"}};
}

// A new answer mostly repeats the clusters of the last one: a marker whose cluster id stays keeps
// its row, and so its view and loaded picture, and takes the new cluster's values; making a few
// hundred views again at once holds up the window for a few hundred milliseconds. Only when the
// markers that stay come in the same order; else false, and nothing is changed.
bool IOSLibraryMapMarkerListModel::keepByID(const std::vector<ZorvaneLibraryMapCluster>& clusters,
                                            const std::vector<Marker>& placed) {
    std::unordered_map<std::string, std::size_t> placedByID;
    for (const Marker& marker : placed) placedByID.emplace(clusters[marker.cluster].id, marker.cluster);
    std::vector<std::size_t> kept;
    for (const Marker& marker : markers_) {
        const auto found = placedByID.find(clusters_[marker.cluster].id);
        if (found == placedByID.end()) continue;
        if (!kept.empty() && found->second <= kept.back()) return false;
        kept.push_back(found->second);
    }
    for (std::size_t row = markers_.size(); row-- > 0;) {
        if (placedByID.count(clusters_[markers_[row].cluster].id)) continue;
        beginRemoveRows(QModelIndex(), int(row), int(row));
        markers_.erase(markers_.begin() + std::ptrdiff_t(row));
        endRemoveRows();
    }
    // Only a marker whose cluster's values changed is told so; the places follow for all.
    std::vector<int> changed;
    for (std::size_t row = 0; row < markers_.size(); ++row) {
        if (!(clusters_[markers_[row].cluster] == clusters[kept[row]])) changed.push_back(int(row));
        markers_[row].cluster = kept[row];
    }
    clusters_ = clusters;
    for (const int row : changed) Q_EMIT dataChanged(index(row), index(row));
    return true;
}

void IOSLibraryMapMarkerListModel::place(const std::vector<ZorvaneLibraryMapCluster>& clusters,
                                         const MapRegion& region, double width, double height) {
    std::vector<Marker> placed;
    if (const auto projection = MapProjection::make(region, width, height)) {
        const double margin = side;
        for (std::size_t index = 0; index < clusters.size(); ++index) {
            const auto point = projection->project(clusters[index].latitude, clusters[index].longitude);
            if (point.x < -margin || point.x > width + margin || point.y < -margin || point.y > height + margin) continue;
            placed.push_back({index, point.x, point.y});
        }
    }
    if (clusters != clusters_ && !keepByID(clusters, placed)) {
        // New clusters in another order: every marker is another.
        beginResetModel();
        clusters_ = clusters;
        markers_.clear();
        endResetModel();
        target_ = std::move(placed);
        makeMore();
        return;
    }
    // Both lists follow the clusters' order: drop the markers that left, then add the ones that came.
    for (std::size_t row = markers_.size(); row-- > 0;) {
        const std::size_t cluster = markers_[row].cluster;
        const bool stays = std::binary_search(placed.begin(), placed.end(), Marker{cluster, 0, 0},
                                              [](const Marker& a, const Marker& b) { return a.cluster < b.cluster; });
        if (stays) continue;
        beginRemoveRows(QModelIndex(), int(row), int(row));
        markers_.erase(markers_.begin() + std::ptrdiff_t(row));
        endRemoveRows();
    }
    const std::size_t kept = markers_.size();
    if (kept > 0) {
        // The markers that stay move.
        std::size_t at = 0;
        for (const Marker& marker : placed) {
            if (at < markers_.size() && markers_[at].cluster == marker.cluster) markers_[at++] = marker;
        }
        Q_EMIT dataChanged(index(0), index(int(kept) - 1), {XRole, YRole});
    }
    target_ = std::move(placed);
    makeMore();
}

void IOSLibraryMapMarkerListModel::makeMore() {
    std::size_t made = 0;
    for (std::size_t row = 0; row < target_.size(); ++row) {
        if (row < markers_.size() && markers_[row].cluster == target_[row].cluster) continue;
        if (made == madePerTurn) {
            more_.start();
            return;
        }
        beginInsertRows(QModelIndex(), int(row), int(row));
        markers_.insert(markers_.begin() + std::ptrdiff_t(row), target_[row]);
        endInsertRows();
        ++made;
    }
    more_.stop();
}

}  // namespace kestrune
