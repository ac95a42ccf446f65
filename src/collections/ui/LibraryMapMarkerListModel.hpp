#pragma once

#include "collections/MapRegion.hpp"
#include "share-client/ZorvaneLibraryMapCluster.hpp"

#include <QAbstractListModel>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace kestrune {

// The markers of the map: the largest clusters in view, at most `most` of them, each with its place
// in the view. The server decides how many clusters it answers, so the markers are bounded and
// their views reused: a marker whose cluster stays keeps its row and takes the new values, and a
// row whose cluster left is kept as a spare, hidden, and filled with the next cluster that needs a
// marker. Rows are made or filled a few at a time, a frame apart, largest first: making a few
// hundred views in one go holds up the window for a few hundred milliseconds. Main thread only.
class LibraryMapMarkerListModel : public QAbstractListModel {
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
        // The stacking order: a cluster later in the answer draws over an earlier one.
        ZRole,
        // False for a spare row, whose view waits hidden for its next cluster.
        ShownRole,
    };
    Q_ENUM(Role)

    // A marker's side; a cluster this close beyond the view's edges still shows its marker.
    static constexpr double side = 58;

    // The most markers made or filled in one turn; the rest follow one frame's time later.
    static constexpr std::size_t madePerTurn = 16;

    // The most markers, and so views, at once. Each holds its view and its thumbnail decoded at the
    // marker's size, a few tens of KiB in all; a hundred 58-point markers already cover a third of
    // a 1280 × 800 view.
    static constexpr std::size_t most = 100;

    explicit LibraryMapMarkerListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Places `clusters` for `region` shown in a width × height view: the markers that stay move,
    // the ones that left are hidden at once, and the new ones come in turns.
    void place(const std::vector<ZorvaneLibraryMapCluster>& clusters, const MapRegion& region, double width,
               double height);

    struct Marker {
        ZorvaneLibraryMapCluster cluster;
        // The cluster's place in its answer.
        std::size_t order = 0;
        double x = 0;
        double y = 0;
        bool shown = true;
    };
    // The rows, spares included.
    const std::vector<Marker>& markers() const { return markers_; }
    // Markers asked for are still to be made.
    bool making() const { return more_.isActive(); }

private:
    void makeMore();

    std::vector<Marker> markers_;
    // The markers the last placing asked for that no row shows yet, largest first.
    std::vector<Marker> pending_;
    std::size_t nextPending_ = 0;
    QTimer more_;
};

}  // namespace kestrune
