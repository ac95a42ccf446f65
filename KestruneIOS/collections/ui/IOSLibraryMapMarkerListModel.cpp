#include "collections/ui/IOSLibraryMapMarkerListModel.hpp"

#include "collections/MapProjection.hpp"
#include "photos/ui/IOSPhotosItemListModel.hpp"

#include <algorithm>

namespace kestrune {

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
    if (clusters != clusters_) {
        // New clusters: every marker is another.
        beginResetModel();
        clusters_ = clusters;
        markers_ = std::move(placed);
        endResetModel();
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
    for (std::size_t row = 0; row < placed.size(); ++row) {
        if (row < markers_.size() && markers_[row].cluster == placed[row].cluster) continue;
        beginInsertRows(QModelIndex(), int(row), int(row));
        markers_.insert(markers_.begin() + std::ptrdiff_t(row), placed[row]);
        endInsertRows();
    }
}

}  // namespace kestrune
