#pragma once

#include "collections/MapRegion.hpp"
#include "share-client/ZorvaneLibraryMapCluster.hpp"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace kestrune {

// The markers of the map: one row per cluster in view, in the clusters' order, with its place in
// the view. A move changes the places and adds or drops only the clusters entering or leaving the
// view, so markers that stay are not made again. Main thread only.
class IOSLibraryMapMarkerListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the map's model")

public:
    enum Role {
        ClusterIDRole = Qt::UserRole + 1,
        ItemIDRole,
        ItemRole,
        CountRole,
        // The count when the cluster stands for more than one item; empty otherwise.
        BadgeRole,
        // The marker's centre in the view.
        XRole,
        YRole,
    };
    Q_ENUM(Role)

    // A marker's side; a cluster this close beyond the view's edges still shows its marker.
    static constexpr double side = 58;

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Places `clusters` for `region` shown in a width × height view.
    void place(const std::vector<ZorvaneLibraryMapCluster>& clusters, const MapRegion& region, double width,
               double height);

    struct Marker {
        std::size_t cluster = 0;  // index into the clusters last placed
        double x = 0;
        double y = 0;
    };
    const std::vector<Marker>& markers() const { return markers_; }

private:
    bool keepByID(const std::vector<ZorvaneLibraryMapCluster>& clusters, const std::vector<Marker>& placed);

    std::vector<ZorvaneLibraryMapCluster> clusters_;
    std::vector<Marker> markers_;
};

}  // namespace kestrune
