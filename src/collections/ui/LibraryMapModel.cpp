/*
 * Runs the map page: it chooses the first region, loads clusters for the region shown and opens
 * the viewer on them. Each accepted move goes through setRegion(), which places the markers at
 * once and tells the debounce; when that fires, the region is persisted and its clusters are
 * requested. A stored answer reaches the markers through setClusters(). Answers arrive later, so
 * their callbacks check that the model still exists, and the request number, account generation
 * and appearance number tell whether they still count.
 */
#include "collections/ui/LibraryMapModel.hpp"
#include "share-model/ui/ShareLibrary.hpp"

#include "collections/CollectionsViewerFallback.hpp"
#include "collections/LibraryMapClusterCheck.hpp"
#include "collections/LibraryMapRegion.hpp"

#include <QPointer>

#include <algorithm>

namespace kestrune {

// Defined here because the header only forward-declares both classes, and the conversion needs the
// full type of ShareLibrary.
ShareSession* LibraryMapModel::shareModel() const { return &share_; }

namespace {

// The viewer's pages: one per cluster, its representative item, in the clusters' order.
std::vector<ZorvaneShareItem> clusterItems(const std::vector<ZorvaneLibraryMapCluster>& clusters) {
    std::vector<ZorvaneShareItem> items;
    items.reserve(clusters.size());
    for (const auto& cluster : clusters) items.push_back(cluster.item);
    return items;
}

}  // namespace

LibraryMapModel::LibraryMapModel(ShareLibrary& share, SceneRestorationModel& restoration,
                                       ImmersivePresenting& presenter, DelayedStepScheduler& steps,
                                       QObject* parent)
    : QObject(parent),
      share_(share),
      restoration_(restoration),
      presenter_(presenter),
      markers_(this),
      region_(LibraryMapRegion::world),
      debounce_(steps, [this] {
          // The region is persisted before the load and without waiting for its answer, so a
          // failed request does not lose it.
          setSettling(false);
          persistRegion();
          loadVisibleRegion();
      }) {}

// A page that goes while shown (popped, or its window closed) is left as well.
LibraryMapModel::~LibraryMapModel() {
    // After disappear() or retire() shown_ is already false, so the region is not written a second
    // time, nor for a retired model.
    if (!shown_) return;
    debounce_.cancel();
    persistRegion();
}

// ---- Showing and leaving ----

void LibraryMapModel::appear() {
    if (retired_ || shown_) return;
    shown_ = true;
    // shown_ alone cannot tell two showings apart: if the page is left and shown again during a
    // load, the first callback holds 1 while appearance_ is 2, and it does nothing.
    const std::uint64_t appearance = ++appearance_;
    if (const auto stored = LibraryMapRegion::stored(restoration_.restoration().snapshot().mapRegion)) {
        setRegion(*stored);
        // A stored region stands in for the first fit. Without this mark persistRegion() would
        // write nothing.
        if (!debounce_.didFitInitial()) {
            debounce_.setFitted();
            Q_EMIT didFitInitialChanged();
        }
        QPointer<LibraryMapModel> self(this);
        // The callback also runs when the load fails, and at once when there is no connection; the
        // item is then looked up in the clusters already held.
        loadVisibleRegion([self, appearance] {
            if (self && self->shown_ && self->appearance_ == appearance) self->reopenViewedItem();
        });
        return;
    }
    if (!share_.isConnected()) {
        setClusters({});
        finishInitial(appearance);
        return;
    }
    const auto world = LibraryMapRegion::worldRequest;
    QPointer<LibraryMapModel> self(this);
    requestClusters(world.north, world.south, world.east, world.west, world.zoom,
                    [self, appearance](bool, bool failed) {
                        if (!self || !self->shown_ || self->appearance_ != appearance) return;
                        // A failed world load shows no clusters; a dropped answer changes nothing.
                        if (failed) self->setClusters({});
                        // Reached for a failed or superseded answer too, with whatever clusters_
                        // holds by then, so the first fit does not stay open while the page is
                        // shown.
                        self->finishInitial(appearance);
                    });
}

void LibraryMapModel::finishInitial(std::uint64_t appearance) {
    if (!shown_ || appearance_ != appearance) return;
    // Comes before the check below because each showing may reopen the viewed item, while the fit
    // happens once in the model's life.
    reopenViewedItem();
    if (debounce_.didFitInitial()) return;
    // Marked before setRegion(), so the debounce receives the fitted region as a move made after
    // the first fit.
    debounce_.setFitted();
    Q_EMIT didFitInitialChanged();
    if (const auto fitted = LibraryMapRegion::fit(clusters_)) setRegion(*fitted);
}

void LibraryMapModel::disappear() {
    if (!shown_) return;
    shown_ = false;
    debounce_.cancel();
    setSettling(false);
    // Cancelling the debounce also drops the write it would have made, so a move still waiting is
    // kept here.
    persistRegion();
}

void LibraryMapModel::retire() {
    // Never reset, so a later appear() does nothing. Unlike disappear(), this does not write the
    // region.
    retired_ = true;
    shown_ = false;
    debounce_.cancel();
    setSettling(false);
}

// ---- Region ----

void LibraryMapModel::setRegion(double latitude, double longitude, double latitudeSpan, double longitudeSpan) {
    setRegion(MapRegion{latitude, longitude, latitudeSpan, longitudeSpan});
}

void LibraryMapModel::setRegion(const MapRegion& region) {
    const auto limited = LibraryMapRegion::limited(region);
    // Compared after limiting, so a move that ends in the same limited region sends no signal and
    // starts no wait.
    if (!limited || *limited == region_) return;
    const MapRegion before = region_;
    region_ = *limited;
    Q_EMIT regionChanged();
    // The clusters already held are placed for the new region at once, so markers follow a drag
    // without waiting for a load.
    placeMarkers();
    // A page that is not shown still takes the region, but schedules no load for it.
    if (retired_ || !shown_) return;
    debounce_.regionChanged(before, region_);
    setSettling(debounce_.isPending());
}

void LibraryMapModel::setViewSize(double width, double height) {
    const QSizeF size(width, height);
    if (size == viewSize_) return;
    viewSize_ = size;
    placeMarkers();
}

// No marker depends on this size; it is read when the viewer opens.
void LibraryMapModel::setContentArea(double width, double height) { contentSize_ = QSizeF(width, height); }

// settling() reads the debounce directly, and wasSettling_ only remembers what was last announced.
// Call this after anything that may start or end the wait, or bindings keep the old value.
void LibraryMapModel::setSettling(bool settling) {
    if (settling == wasSettling_) return;
    wasSettling_ = settling;
    Q_EMIT settlingChanged();
}

void LibraryMapModel::persistRegion() {
    // Before the first fit region_ may still be the initial world view. Writing that would make
    // the next appear() take it for a stored region and skip the fit.
    if (retired_ || !debounce_.didFitInitial()) return;
    LibraryMapRegion::persist(restoration_.restoration(), share_.authenticatedAccountID(), region_);
}

// ---- Clusters ----

void LibraryMapModel::loadVisibleRegion(std::function<void()> then) {
    // `then` runs even though nothing is requested, and before this method returns, so callers
    // must be ready for both timings.
    if (retired_ || !share_.isConnected()) {
        if (then) then();
        return;
    }
    const auto request = LibraryMapRegion::request(region_);
    requestClusters(request.north, request.south, request.east, request.west, request.zoom,
                    [then = std::move(then)](bool, bool) {
                        if (then) then();
                    });
}

void LibraryMapModel::requestClusters(double north, double south, double east, double west, double zoom,
                                         std::function<void(bool stored, bool failed)> arrived) {
    // Only the newest request's answer is stored, and only for the account that asked: an older
    // one finishing last would show clusters of a region left behind, or of another account.
    const std::uint64_t number = ++loadNumber_;
    const std::uint64_t generation = share_.accountGeneration();
    QPointer<LibraryMapModel> self(this);
    share_.loadLibraryMap(north, south, east, west, zoom,
                          [self, number, generation, arrived = std::move(arrived)](
                              ShareResult<std::vector<ZorvaneLibraryMapCluster>> result) {
                              if (!self) return;
                              const bool current = !self->retired_ && number == self->loadNumber_ &&
                                                   self->share_.isConnected() &&
                                                   self->share_.accountGeneration() == generation;
                              const bool failed = !result.value;
                              const bool stored = current && !failed;
                              if (stored) self->setClusters(validMapClusters(std::move(*result.value)));
                              // Called after setClusters(), so the callback sees the new clusters.
                              // An outdated answer gives false for both flags, whether it
                              // succeeded or not; `failed` is true only for the newest request.
                              arrived(stored, failed && current);
                          });
}

void LibraryMapModel::setClusters(std::vector<ZorvaneLibraryMapCluster> clusters) {
    // An answer equal to the clusters held sends no signal and leaves the rows alone.
    if (clusters == clusters_) return;
    clusters_ = std::move(clusters);
    Q_EMIT clustersChanged();
    placeMarkers();
}

void LibraryMapModel::placeMarkers() {
    markers_.place(clusters_, region_, viewSize_.width(), viewSize_.height());
}

// ---- Viewer ----

void LibraryMapModel::reopenViewedItem() {
    const auto& viewed = restoration_.restoration().snapshot().viewedItems;
    const auto entry = viewed.find(scope);
    if (entry == viewed.end()) return;
    auto items = clusterItems(clusters_);
    const auto found =
        std::find_if(items.begin(), items.end(), [&](const ZorvaneShareItem& item) { return item.id == entry->second; });
    // The viewed item may not represent any cluster in this answer; then nothing opens and the
    // entry stays as it is.
    if (found == items.end()) return;
    // Copied first, because `found` points into `items`, which the next call moves away.
    const ZorvaneShareItem item = *found;
    openViewer(item, true, std::move(items));
}

void LibraryMapModel::openCluster(const QString& clusterID) {
    const std::string id = clusterID.toStdString();
    const auto found = std::find_if(clusters_.begin(), clusters_.end(),
                                    [&](const ZorvaneLibraryMapCluster& cluster) { return cluster.id == id; });
    if (found == clusters_.end()) return;
    // The pages cover all the clusters held, including those that have no marker because of the
    // limit on markers or because they lie out of view.
    openViewer(found->item, false, clusterItems(clusters_));
}

void LibraryMapModel::openViewer(const ZorvaneShareItem& item, bool fromRestoration,
                                    std::vector<ZorvaneShareItem> items) {
    // Worked out at each opening from the content area last reported, so a resize in between is
    // taken into account.
    const PhotoRect fallback = CollectionsViewerFallback::square(contentSize_.width(), contentSize_.height());
    presenter_.open({.scope = scope,
                     .itemID = item.id,
                     .items = std::move(items),
                     .fallbackRect = QRectF(fallback.x, fallback.y, fallback.width, fallback.height),
                     .fromRestoration = fromRestoration});
}

}  // namespace kestrune

#include "moc_LibraryMapModel.cpp"
