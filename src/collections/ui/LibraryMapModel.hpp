#pragma once

#include "collections/LibraryMapDebounce.hpp"
#include "collections/MapRegion.hpp"
#include "collections/ui/LibraryMapMarkerListModel.hpp"
#include "photos/DelayedStepScheduler.hpp"
#include "photos/ui/ImmersivePresenting.hpp"
#include "restoration/ui/SceneRestorationModel.hpp"
#include "share-client/ZorvaneLibraryMapCluster.hpp"

#include <QObject>
#include <QSizeF>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <vector>

namespace kestrune {

class ShareLibrary;
class ShareSession;

// The map screen of the Collections tab: the region it shows, kept in the window's snapshot; the
// library's clusters in that region, asked for each time the map comes to rest; the first view
// fitted to them; and a marker's click opening the viewer on the clusters' items. Lives as long as
// its page on the navigation stack. Main thread only.
class LibraryMapModel : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("share-model/ui/ShareSession.hpp")
    QML_ELEMENT
    QML_UNCREATABLE("Made by the Collections page")
    Q_PROPERTY(kestrune::ShareSession* shareModel READ shareModel CONSTANT)
    Q_PROPERTY(kestrune::ImmersivePresenting* presenter READ presenter CONSTANT)
    Q_PROPERTY(kestrune::LibraryMapMarkerListModel* markers READ markers CONSTANT)
    Q_PROPERTY(double latitude READ latitude NOTIFY regionChanged)
    Q_PROPERTY(double longitude READ longitude NOTIFY regionChanged)
    Q_PROPERTY(double latitudeSpan READ latitudeSpan NOTIFY regionChanged)
    Q_PROPERTY(double longitudeSpan READ longitudeSpan NOTIFY regionChanged)
    Q_PROPERTY(bool didFitInitial READ didFitInitial NOTIFY didFitInitialChanged)
    // A move waits for the map to rest: markers report where they stand only once it has.
    Q_PROPERTY(bool settling READ settling NOTIFY settlingChanged)

public:
    // The grid name: the viewer's scope and restoration key.
    static constexpr const char* scope = "map";

    // Everything given must outlive the model.
    LibraryMapModel(ShareLibrary& share, SceneRestorationModel& restoration,
                       ImmersivePresenting& presenter, DelayedStepScheduler& steps, QObject* parent = nullptr);
    ~LibraryMapModel() override;

    // The page is shown: the stored region, or the whole world and the first fit, then the viewed
    // item reopened.
    Q_INVOKABLE void appear();
    // The page is left (popped, hidden, closed): the pending load is dropped and the region kept.
    Q_INVOKABLE void disappear();
    // A newer library identity has its own page: nothing more is loaded or written.
    void retire();

    // The region the view shows, limited to the valid ranges; a move of the centre or the latitude
    // span loads again once the map rests.
    Q_INVOKABLE void setRegion(double latitude, double longitude, double latitudeSpan, double longitudeSpan);
    void setRegion(const MapRegion& region);
    // The map view's size, where the markers are placed.
    Q_INVOKABLE void setViewSize(double width, double height);
    // The window's content area, where the viewer's fallback origin is centred.
    Q_INVOKABLE void setContentArea(double width, double height);
    // A marker was clicked: the viewer opens on its cluster's item.
    Q_INVOKABLE void openCluster(const QString& clusterID);

    ShareSession* shareModel() const;
    ImmersivePresenting* presenter() const { return &presenter_; }
    LibraryMapMarkerListModel* markers() { return &markers_; }
    const MapRegion& region() const { return region_; }
    double latitude() const { return region_.latitude; }
    double longitude() const { return region_.longitude; }
    double latitudeSpan() const { return region_.latitudeSpan; }
    double longitudeSpan() const { return region_.longitudeSpan; }
    bool didFitInitial() const { return debounce_.didFitInitial(); }
    bool settling() const { return debounce_.isPending(); }
    const std::vector<ZorvaneLibraryMapCluster>& clusters() const { return clusters_; }
    // Cluster requests started so far.
    std::uint64_t loadNumber() const { return loadNumber_; }

Q_SIGNALS:
    void regionChanged();
    void clustersChanged();
    void didFitInitialChanged();
    void settlingChanged();

private:
    void loadVisibleRegion(std::function<void()> then = {});
    // Asks for the clusters in the request's bounds; `arrived` gets whether the answer was stored.
    void requestClusters(double north, double south, double east, double west, double zoom,
                         std::function<void(bool stored, bool failed)> arrived);
    void finishInitial(std::uint64_t appearance);
    void reopenViewedItem();
    void openViewer(const ZorvaneShareItem& item, bool fromRestoration, std::vector<ZorvaneShareItem> items);
    void persistRegion();
    void setClusters(std::vector<ZorvaneLibraryMapCluster> clusters);
    void placeMarkers();
    void setSettling(bool settling);

    ShareLibrary& share_;
    SceneRestorationModel& restoration_;
    ImmersivePresenting& presenter_;
    LibraryMapMarkerListModel markers_;
    MapRegion region_;
    std::vector<ZorvaneLibraryMapCluster> clusters_;
    QSizeF viewSize_;
    QSizeF contentSize_;
    std::uint64_t loadNumber_ = 0;
    // Each showing of the page; what an earlier one still has on its way ends there.
    std::uint64_t appearance_ = 0;
    bool shown_ = false;
    bool retired_ = false;
    bool wasSettling_ = false;
    LibraryMapDebounce debounce_;
};

}  // namespace kestrune
