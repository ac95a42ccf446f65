#pragma once

#include "collections/MapRegion.hpp"
#include "share-client/ZorvaneLibraryMapCluster.hpp"

#include <QAbstractListModel>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace kestrune {

// The markers of the map: one row per cluster in view, in the clusters' order, with its place in
// the view. A move changes the places and adds or drops only the clusters entering or leaving the
// view, so markers that stay are not made again. Markers are made a few at a time, a frame apart:
// a zoom out or a first answer brings a few hundred, and making their views in one go holds up the
// window for a few hundred milliseconds. Main thread only.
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

    // The most markers made in one turn; the rest follow one frame's time later.
    static constexpr std::size_t madePerTurn = 16;

    explicit IOSLibraryMapMarkerListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Places `clusters` for `region` shown in a width × height view: the markers that stay move
    // and the ones that left go at once; the new ones come in turns.
    void place(const std::vector<ZorvaneLibraryMapCluster>& clusters, const MapRegion& region, double width,
               double height);

    struct Marker {
        std::size_t cluster = 0;  // index into the clusters last placed
        double x = 0;
        double y = 0;
    };
    const std::vector<Marker>& markers() const { return markers_; }
    // Markers asked for are still to be made.
    bool making() const { return more_.isActive(); }

private:
    bool keepByID(const std::vector<ZorvaneLibraryMapCluster>& clusters, const std::vector<Marker>& placed);
    void makeMore();

    std::vector<ZorvaneLibraryMapCluster> clusters_;
    std::vector<Marker> markers_;
    // The markers the last placing asked for; those shown are an ordered part of them.
    std::vector<Marker> target_;
    QTimer more_;
};

}  // namespace kestrune
