/*
 * Drives the Photos page: it loads the library, hands the photos to cells_ and keeps the page's
 * choices, selection, columns and sheets, each with its change signal. A load is one run: reload()
 * sends the bootstrap and photos requests together, apply() prepares the list on a worker,
 * applyListing() puts everything in place on the page, and finish() ends the run and starts a
 * waiting reload. Answers are dropped when their run is no longer current, and results are applied
 * only while the account generation is the one the run began with. User choices go through the
 * choose and apply methods, which save and reload, while the plain setters change state and
 * signal.
 */
#include "photos/ui/PhotosRootModel.hpp"
#include "share-model/ui/ShareLibrary.hpp"

#include "media-cache/ui/ZorvaneThumbnailPrefetcher.hpp"
#include "photos/LibraryAlbumFilterStore.hpp"
#include "photos/PhotosAlbumFilterReconciliation.hpp"
#include "photos/PhotosPreferenceChange.hpp"
#include "photos/PhotosSettings.hpp"
#include "photos/PhotosUniqueItems.hpp"
#include "photos/PhotosViewerFallback.hpp"
#include "photos/ui/QtDelayedStepScheduler.hpp"
#include "platform/concurrency/CancellationError.hpp"
#include "platform/settings/UserDefaults.hpp"
#include "share-model/ShareModelRules.hpp"

#include <QLoggingCategory>

#include <algorithm>
#include <cmath>

namespace kestrune {

// Defined in this file because turning a ShareLibrary pointer into a ShareSession pointer needs
// ShareLibrary's full definition.
ShareSession* PhotosRootModel::shareModel() const { return &share_; }

namespace {

Q_LOGGING_CATEGORY(photosLog, "kestrune.photos")

}  // namespace

// One run of the load: what it sent and what has come back so far.
struct PhotosRootModel::Reload {
    // The account generation at the start; results are not applied once the session has moved to
    // another.
    std::uint64_t generation = 0;
    // The album filter both photos requests carry. albumFilter_ may change while the run is under
    // way, so the answer is judged against this copy.
    LibraryAlbumFilter sent;
    // False in the run that restores the window's settings itself, true in later ones; it helps
    // decide whether the server's preferences apply.
    bool settingsRestoredEarlier = false;
    // Kept here until the list is ready, so that the page takes both over in one go.
    std::optional<ZorvaneLibraryBootstrap> bootstrap;
    // The server's preferences, when a second photos request was made with them; the first
    // request's page is then dropped.
    std::optional<PhotosSettings> serverSettings;
    // The first request's page, waiting for the bootstrap when it arrives earlier.
    std::optional<ZorvaneLibraryPhotosPage> firstPage;
};

// A scheduler passed in is used as it is and must outlive the page; otherwise the page makes its
// own. Members are initialised in the order the class declares them, so ownScheduler_ must be
// declared before upload_, zoom_ and wheel_, which take a reference to it, and zoom_ before
// wheel_.
PhotosRootModel::PhotosRootModel(ShareLibrary& share, SceneRestorationModel& restoration,
                                       ImmersivePresenting& presenter, UserDefaults& defaults,
                                       DelayedStepScheduler* scheduler, QObject* parent)
    : QObject(parent),
      share_(share),
      restoration_(restoration),
      presenter_(presenter),
      defaults_(defaults),
      ownScheduler_(scheduler ? nullptr : std::make_unique<QtDelayedStepScheduler>()),
      cells_(this),
      writtenColumns_(PhotoColumnZoom::resetColumns),
      wasConnected_(share.isConnected()),
      wasPresenting_(presenter.isPresenting(gridKey)),
      actions_(*this, share, this),
      topBar_(*this, share, this),
      upload_(*this, share, scheduler ? *scheduler : *ownScheduler_, this),
      zoom_(scheduler ? *scheduler : *ownScheduler_, [&presenter] { return presenter.isPresenting(gridKey); }),
      wheel_(zoom_, scheduler ? *scheduler : *ownScheduler_) {
    prefetch_ = [this](const std::string& around, const std::vector<ZorvaneShareItem>& items, std::int64_t radius) {
        // The cells know every item's place: the prefetcher need not index a long list again.
        if (&items == &cells_.items()) {
            // An id that is no longer listed starts no prefetch. The return below holds in both
            // cases, so the long list is never searched for it.
            if (const auto place = cells_.placeOf(around)) {
                ZorvaneThumbnailPrefetcher::shared().prefetchAt(*place, items, radius, &share_);
            }
            return;
        }
        ZorvaneThumbnailPrefetcher::shared().prefetch(around, items, radius, &share_);
    };
    zoom_.setChangeCallback([this] { columnsMoved(); });
    // The signal carries plain Qt types for QML: the id as a QString and the duration in whole
    // milliseconds.
    zoom_.setScrollCallback([this](const std::string& itemID, std::chrono::milliseconds duration) {
        Q_EMIT scrollToItemRequested(QString::fromStdString(itemID), int(duration.count()));
    });
    connect(&share_, &ShareLibrary::isConnectedChanged, this, &PhotosRootModel::connectionChanged);
    connect(&presenter_, &ImmersivePresenting::presentationChanged, this, [this] {
        const bool presenting = presenter_.isPresenting(gridKey);
        // The presenter's signal does not say whose presentation changed, so only a change of the
        // answer for this grid is passed on.
        if (presenting == wasPresenting_) return;
        wasPresenting_ = presenting;
        Q_EMIT viewerPresentingChanged();
        Q_EMIT interactionChanged();
    });
}

PhotosRootModel::~PhotosRootModel() = default;

// ---- Loading ----

void PhotosRootModel::appear() {
    // Coming back to a page that already shows photos leaves them as they are; an empty one tries
    // again.
    if (share_.isConnected() && items().empty()) requestReload();
}

// Only one run goes at a time. Requests made during it, however many, set one flag, and finish()
// then starts a single further run. Without a connection the request is dropped, as
// connectionChanged() asks again on reconnecting.
void PhotosRootModel::requestReload() {
    if (!share_.isConnected()) return;
    if (loading_) {
        reloadPending_ = true;
        return;
    }
    reload();
}

bool PhotosRootModel::isGenerationCurrent(const Reload& run) const {
    return share_.accountGeneration() == run.generation;
}

// Starts a run. The order matters: settings and album filter are restored first, because the
// requests at the end carry them.
void PhotosRootModel::reload() {
    if (!share_.isConnected() || loading_) return;
    auto run = std::make_shared<Reload>();
    run->generation = share_.accountGeneration();
    // run_ marks the run whose answers count; finish() lets go of it.
    run_ = run;
    setLoading(true);

    // The window's settings, once per page, before any request and whatever its outcome.
    run->settingsRestoredEarlier = didRestoreSettings_;
    // The plain setters are used rather than chooseSort() and chooseFilter(), so restoring neither
    // sends the values to the server nor asks for another reload.
    if (!didRestoreSettings_) {
        const SceneSnapshot& snapshot = restoration_.restoration().snapshot();
        const PhotosSettings settings = PhotosSettings::fromSnapshot(snapshot);
        setSort(settings.sort);
        setFilter(settings.filter);
        zoom_.restoreColumns(snapshot.photoColumns);
        didRestoreSettings_ = true;
    }
    // The album filter is stored per account. It is read on the first run, after a change of
    // account, and after a disconnection, which clears the id; otherwise the page's own filter
    // stands.
    if (albumFilterAccountID_ != share_.authenticatedAccountID()) {
        albumFilterAccountID_ = share_.authenticatedAccountID();
        setAlbumFilter(loadAlbumFilter(albumFilterAccountID_, defaults_));
    }
    // Copied after the stored filter is in place and before anything is sent.
    run->sent = albumFilter_;

    // Both at once; every answer checks that the page and its run still exist.
    QPointer<PhotosRootModel> self(this);
    share_.loadLibraryBootstrap([self, run](ShareResult<ZorvaneLibraryBootstrap> result) {
        if (self && self->isCurrent(run)) self->bootstrapArrived(run, std::move(result));
    });
    // Sent without waiting for the bootstrap, which saves a round trip whenever the server's
    // preferences turn out not to apply.
    share_.loadLibraryPhotos(sort_, filter_, run->sent, [self, run](ShareResult<ZorvaneLibraryPhotosPage> result) {
        if (self && self->isCurrent(run)) self->pageArrived(run, false, std::move(result));
    });
}

// Decides which photos request counts. When the server's preferences apply, a second request is
// made with them and the first one's page is given up; otherwise the first page is used as soon as
// both answers are there.
void PhotosRootModel::bootstrapArrived(const std::shared_ptr<Reload>& run, ShareResult<ZorvaneLibraryBootstrap> result) {
    if (result.error) return fail(run, result.error);
    run->bootstrap = std::move(*result.value);
    run->serverSettings = PhotosSettings::serverPreferencesToApply(
        run->bootstrap->preferences, run->settingsRestoredEarlier, restoration_.restoration().restoredFromDisk());
    if (run->serverSettings) {
        // Lets go of a first page that came before the bootstrap; one that comes later is turned
        // away in pageArrived().
        run->firstPage.reset();
        QPointer<PhotosRootModel> self(this);
        // The album filter is the one the run began with, so `sent` describes this request as
        // well.
        share_.loadLibraryPhotos(run->serverSettings->sort, run->serverSettings->filter, run->sent,
                                 [self, run](ShareResult<ZorvaneLibraryPhotosPage> result) {
                                     if (self && self->isCurrent(run)) self->pageArrived(run, true, std::move(result));
                                 });
        return;
    }
    applyWhenReady(run);
}

void PhotosRootModel::pageArrived(const std::shared_ptr<Reload>& run, bool second,
                                     ShareResult<ZorvaneLibraryPhotosPage> result) {
    // The first page is dropped once the server's preferences asked for another.
    if (!second && run->serverSettings) return;
    // Checked after the line above, so a failed first request cannot end a run whose second
    // request is still out.
    if (result.error) return fail(run, result.error);
    // No waiting here: the second request is made only once the bootstrap has arrived.
    if (second) return apply(run, std::move(*result.value));
    run->firstPage = std::move(*result.value);
    applyWhenReady(run);
}

// Called after either answer, in whichever order they come. The earlier one finds the other
// missing and returns, and the later one goes on to apply().
void PhotosRootModel::applyWhenReady(const std::shared_ptr<Reload>& run) {
    if (!run->bootstrap || run->serverSettings || !run->firstPage) return;
    ZorvaneLibraryPhotosPage page = std::move(*run->firstPage);
    // Moving the value out leaves the optional engaged, so it is reset; a further call then finds
    // no page to apply.
    run->firstPage.reset();
    apply(run, std::move(page));
}

namespace {

// What the worker hands back: the finished listing, and how many repeats were left out, for the
// log.
struct PreparedListing {
    PhotosItemListModel::Listing listing;
    std::size_t repeatedCount = 0;
};

}  // namespace

void PhotosRootModel::apply(const std::shared_ptr<Reload>& run, ZorvaneLibraryPhotosPage page) {
    if (!share_.isConnected() || !isGenerationCurrent(*run)) return finish(run);
    // A library can list 100,000 items: each id once, every item's place and the ids in order are
    // made on a worker, so that the main thread only takes the list over.
    auto items = std::make_shared<std::vector<ZorvaneShareItem>>(std::move(page.items));
    auto applied = std::make_shared<std::optional<std::set<std::string>>>(std::move(page.appliedAlbums));
    listings_.start<PreparedListing>(
        [items](OperationScope&) {
            PhotosUniqueItems unique = PhotosUniqueItems::of(std::move(*items));
            return PreparedListing{PhotosItemListModel::Listing::of(std::move(unique.items)), unique.repeatedCount};
        },
        {.succeeded =
             [this, run, applied](PreparedListing prepared) {
                 // The run may have been replaced while the worker was busy; its list is then
                 // dropped.
                 if (!isCurrent(run)) return;
                 if (prepared.repeatedCount != 0) {
                     qCWarning(photosLog, "The photo list repeated %zu item ids; the first of each is shown",
                               prepared.repeatedCount);
                 }
                 applyListing(run, std::move(prepared.listing), std::move(*applied));
             },
         .failed =
             [this, run](std::exception_ptr error) {
                 if (isCurrent(run)) fail(run, error);
             },
         .stopped =
             [this, run] {
                 // Work that was stopped still has to end the run, or loading_ would stay set and
                 // hold back later reloads.
                 if (isCurrent(run)) finish(run);
             },
         .ended = nullptr});
}

// Puts a finished load on the page, in an order its steps rely on: the bootstrap before the upload
// target, which is chosen from it, and the list before the viewed photo, which is looked up in it.
void PhotosRootModel::applyListing(const std::shared_ptr<Reload>& run, PhotosItemListModel::Listing listing,
                                   std::optional<std::set<std::string>> appliedAlbums) {
    // Checked again, since the connection or the account may have changed while the list was being
    // prepared.
    if (!share_.isConnected() || !isGenerationCurrent(*run)) return finish(run);
    setBootstrap(std::move(run->bootstrap));
    if (const auto& server = run->serverSettings) {
        // The snapshot first, so that the new values find nothing to send back to the server.
        writeSnapshot([&](SceneSnapshot& snapshot) { server->writeTo(snapshot); });
        setSort(server->sort);
        setFilter(server->filter);
    }
    setListing(std::move(listing));
    loadedOnce_ = true;

    // Three filters are weighed: the one sent, the one chosen now, which may be newer, and the
    // albums the server says it applied, if it says.
    const auto reconciled = PhotosAlbumFilterReconciliation::of(run->sent, albumFilter_, appliedAlbums);
    if (reconciled.albumFilter) {
        // Uses the setter and not applyAlbumFilter(), which would ask for another reload.
        setAlbumFilter(*reconciled.albumFilter);
        // A settings file that cannot be written keeps the filter for this page only.
        saveAlbumFilter(albumFilter_, albumFilterAccountID_, defaults_);
    }
    // No value means the answer settles nothing about support, and the flag stays as it was.
    if (reconciled.albumFilterUnsupported) setAlbumFilterUnsupported(*reconciled.albumFilterUnsupported);

    // Once per page, so a later reload does not open the viewer again.
    if (!didRestoreViewedPhoto_) {
        didRestoreViewedPhoto_ = true;
        restoreViewedItem();
    }
    // Only fills an empty target; one already chosen survives reloads.
    if (!target_) setTarget(defaultUploadTarget());

    QPointer<PhotosRootModel> self(this);
    // The run stays open until the favourites have answered, so a reload asked for meanwhile waits
    // for finish().
    share_.loadFavorites([self, run](std::exception_ptr) {
        // A failure is the favourites' own business.
        if (!self || !self->isCurrent(run)) return;
        if (self->share_.isConnected() && self->isGenerationCurrent(*run)) {
            if (self->share_.spaces().empty()) self->share_.refresh();
            // The photos are on the page by now, so an earlier load's error goes, whether or not
            // the favourites arrived.
            self->setError(std::nullopt);
        }
        self->finish(run);
    });
}

// Reopens the photo the window was showing. If it is no longer listed, its entry is erased from
// the snapshot, so that it is not looked for again.
void PhotosRootModel::restoreViewedItem() {
    const auto& viewed = restoration_.restoration().snapshot().viewedItems;
    if (const auto entry = viewed.find(gridKey); entry != viewed.end()) {
        const auto found = std::find_if(items().begin(), items().end(),
                                        [&](const ZorvaneShareItem& item) { return item.id == entry->second; });
        if (found != items().end()) {
            // Opened from a copy, as `found` points into the list, which may be replaced.
            openViewer(ZorvaneShareItem(*found), true);
            return;
        }
    }
    // Erasing is harmless when there was no entry.
    writeSnapshot([](SceneSnapshot& snapshot) { snapshot.viewedItems.erase(gridKey); });
}

// Ends a run that could not be completed. The photos already shown stay, and the error is set only
// while it still concerns the connected account.
void PhotosRootModel::fail(const std::shared_ptr<Reload>& run, const std::exception_ptr& error) {
    // A cancelled request is no failure: it only ends the run.
    if (!isCancellationError(error) && share_.isConnected() && isGenerationCurrent(*run)) setError(shareErrorText(error));
    finish(run);
}

// Every run that is still current has to end here, after success, failure or a stop, because this
// is where loading ends and a waiting reload starts. Callers hold their own pointer, so `run`
// outlives the reset of run_.
void PhotosRootModel::finish(const std::shared_ptr<Reload>& run) {
    run_.reset();
    if (!isGenerationCurrent(*run)) return;
    // Comes before reload(), which does nothing while loading_ is set.
    setLoading(false);
    if (reloadPending_ && share_.isConnected()) {
        // Cleared first, so that a request made during the new run is noted afresh.
        reloadPending_ = false;
        reload();
    }
}

void PhotosRootModel::applyAlbumFilter(const LibraryAlbumFilter& tokens) {
    // The comparison uses the filter in the form that is sent, so tokens that come down to the
    // present filter cause no reload.
    const LibraryAlbumFilter sendable = sendableAlbumFilter(tokens);
    if (sendable == albumFilter_) return;
    setAlbumFilter(sendable);
    // Marks the filter as this account's. Otherwise reload() could take the account for a new one
    // and read the stored filter over this choice.
    albumFilterAccountID_ = share_.authenticatedAccountID();
    saveAlbumFilter(albumFilter_, albumFilterAccountID_, defaults_);
    requestReload();
}

void PhotosRootModel::applyAlbumFilter(const QStringList& tokens) {
    LibraryAlbumFilter filter;
    for (const QString& token : tokens) filter.insert(token.toStdString());
    applyAlbumFilter(filter);
}

// A choice made by the user: it changes the page, is written to the window's snapshot and, if the
// decision says so, goes to the server before the photos are loaded again.
void PhotosRootModel::chooseSort(ZorvaneLibrarySort sort) {
    const std::string raw(toString(sort));
    const auto change = PhotosPreferenceChange::decide(std::string(toString(sort_)), raw, share_.isConnected());
    if (!change.apply) return;
    setSort(sort);
    writeSnapshot([&raw](SceneSnapshot& snapshot) { snapshot.photoSort = raw; });
    // The media filter is passed as absent, so the update names the sort alone.
    preferenceChosen(change.send, sort, std::nullopt);
}

// The same steps as chooseSort(), with the media filter as the one preference sent.
void PhotosRootModel::chooseFilter(ZorvaneLibraryMediaFilter filter) {
    const std::string raw(toString(filter));
    const auto change = PhotosPreferenceChange::decide(std::string(toString(filter_)), raw, share_.isConnected());
    if (!change.apply) return;
    setFilter(filter);
    writeSnapshot([&raw](SceneSnapshot& snapshot) { snapshot.photoFilter = raw; });
    preferenceChosen(change.send, std::nullopt, filter);
}

void PhotosRootModel::preferenceChosen(bool send, std::optional<ZorvaneLibrarySort> sort,
                                          std::optional<ZorvaneLibraryMediaFilter> filter) {
    // With nothing to send the reload starts at once. Otherwise it waits for the update to end, so
    // that its bootstrap request does not race the new preference.
    if (!send) return requestReload();
    QPointer<PhotosRootModel> self(this);
    // A failed update is the server's loss only: the page still loads with the new choice.
    share_.updateLibraryPreferences(sort, filter, [self](std::exception_ptr) {
        if (self) self->requestReload();
    });
}

// ---- Connection ----

void PhotosRootModel::connectionChanged() {
    const bool connected = share_.isConnected();
    // Only a change of the answer counts; a repeated signal must not clear the page or reload it.
    if (connected == wasConnected_) return;
    wasConnected_ = connected;
    if (connected) {
        requestReload();
        return;
    }
    // On losing the connection the photos, bootstrap, album filter, selection and open item sheets
    // go. Sort, media filter and column count are left as they are.
    setItems({});
    setBootstrap(std::nullopt);
    // Clears the page's filter only. The saved one is untouched and is read again on reconnecting,
    // because the account id is reset on the next line.
    setAlbumFilter({});
    albumFilterAccountID_.reset();
    setAlbumFilterUnsupported(false);
    setSelected({});
    setSelecting(false);
    presenter_.reset();
    setShowingTargetPicker(false);
    setShowingPhotoPicker(false);
    setShowingContextMetadata(false);
    setShowingContextShare(false);
    setContextAddToOtherAlbumItem(std::nullopt);
    setCreatedLink(std::nullopt);
    // Also lets the reload on reconnecting start at once instead of waiting behind a run that was
    // cut off.
    setLoading(false);
    setError(std::nullopt);
}

// ---- Upload destinations ----

std::vector<ZorvaneLibraryUploadTarget> PhotosRootModel::uploadTargets() const {
    // Without a bootstrap there are no personal albums: the spaces alone.
    return ZorvaneLibraryUploadTarget::targets(bootstrap_.value_or(ZorvaneLibraryBootstrap{}), share_.spaces());
}

// Prefers the personal album the bootstrap names as default. If there is no bootstrap, or that
// album is not among the targets, the first target is used; with no targets there is nothing.
std::optional<ZorvaneLibraryUploadTarget> PhotosRootModel::defaultUploadTarget() const {
    const auto targets = uploadTargets();
    if (targets.empty()) return std::nullopt;
    if (bootstrap_) {
        for (const auto& target : targets) {
            // Targets without a personal album id are passed over before the id is read.
            if (target.personalAlbumID && *target.personalAlbumID == bootstrap_->defaultPersonalAlbumID) return target;
        }
    }
    return targets.front();
}

// ---- Viewer ----

void PhotosRootModel::openViewer(const ZorvaneShareItem& item, bool fromRestoration) {
    // The presenter keeps the callbacks below and may call them after the page is gone, hence the
    // guarded pointer.
    QPointer<PhotosRootModel> self(this);
    const PhotoRect fallback =
        PhotosViewerFallback::square(contentSize_.width(), contentSize_.height(), zoom_.settledColumns());
    // Only the item's id is read from `item`; the viewer gets the whole list along with it.
    presenter_.open({.scope = gridKey,
                     .itemID = item.id,
                     .items = items(),
                     .fallbackRect = QRectF(fallback.x, fallback.y, fallback.width, fallback.height),
                     .fromRestoration = fromRestoration,
                     .onDeleted = [self](const ZorvaneShareItem&) {
                         if (self) self->requestReload();
                     },
                     .onReturnStarted = [self] {
                         if (self) self->zoom_.viewerReturnStarted();
                     }});
}

void PhotosRootModel::openViewer(const QString& itemID) {
    ZorvaneShareItem item;
    // The id is enough, since the other overload reads no other field.
    item.id = itemID.toStdString();
    openViewer(item, false);
}

// ---- Columns ----

void PhotosRootModel::reselect() {
    // The last item is the newest, at the end of the grid; an empty list passes no item.
    zoom_.reselect(items().empty() ? std::nullopt : std::optional(items().back().id));
}

void PhotosRootModel::pinchChanged(double scale) {
    // A pinch already in progress is followed to its end, even if the page would not accept a new
    // one by now.
    if (!acceptsPinch() && !zoom_.pinchInProgress()) return;
    zoom_.liveScaleChanged(scale);
}

void PhotosRootModel::pinchEnded(double scale) {
    // The end of a pinch that was refused at its start has nothing to settle.
    if (!zoom_.pinchInProgress()) return;
    zoom_.gestureEnded(scale);
}

// Qt reports 120 for one notch of an ordinary wheel, so 120 becomes 1.0 and a finer wheel's 30
// becomes 0.25. Whether the page accepts zooming is passed along with the turn, not checked here.
void PhotosRootModel::wheelZoom(int angleDelta) { wheel_.turned(angleDelta / 120.0, acceptsPinch()); }

void PhotosRootModel::stepColumns(int delta) {
    if (acceptsPinch()) zoom_.columnStep(delta);
}

// Worked out anew on each call from the width and the number of items, so whatever changes either
// has to emit columnsChanged as well.
PhotoGridMetrics PhotosRootModel::metrics() const { return zoom_.metrics(contentSize_.width(), items().size()); }

int PhotosRootModel::columns() const { return metrics().columns; }

int PhotosRootModel::settleMilliseconds() const {
    const auto spring = zoom_.settlingSpring();
    // The spring's response is in seconds, so 0.35 gives 350; 0 means that nothing is settling.
    return spring ? int(std::lround(spring->response * 1000)) : 0;
}

// ---- Cells ----

void PhotosRootModel::tapItem(const QString& itemID) {
    // A touch that belongs to a zoom or to drag-to-select must not also open or toggle an item.
    if (zoom_.ignoresTaps() || selectionDragActive_) return;
    if (selecting_) {
        // The one item changes, however many are selected.
        PhotoRangeSelection::Change change;
        std::string id = itemID.toStdString();
        // Looked up before the id is moved into one of the two sets.
        if (selected_.contains(id)) {
            change.toDeselect.insert(std::move(id));
        } else {
            change.toSelect.insert(std::move(id));
        }
        applySelectionChange(change);
        return;
    }
    openViewer(itemID);
}

// While selecting, a selected item has no menu but an unselected one still does; during a
// selection drag none has.
bool PhotosRootModel::contextMenuAllowed(const QString& itemID) const {
    if (selectionDragActive_) return false;
    return !(selecting_ && selected_.contains(itemID.toStdString()));
}

void PhotosRootModel::cellAppeared(const QString& itemID) {
    // An empty cell has an empty item id and nothing to prefetch.
    if (itemID.isEmpty() || !prefetch_) return;
    // The radius is the column count: with 5 columns it is 5, a row's worth of items.
    prefetch_(itemID.toStdString(), items(), columns());
}

void PhotosRootModel::setSelectedIDs(const QStringList& ids) {
    std::set<std::string> selected;
    for (const QString& id : ids) selected.insert(id.toStdString());
    setSelected(std::move(selected));
}


void PhotosRootModel::columnsMoved() {
    // Only a committed count is the window's to keep; the same count again writes nothing.
    if (zoom_.settledColumns() != writtenColumns_) {
        // Noted before the write, so that a later call with the same count skips it.
        writtenColumns_ = zoom_.settledColumns();
        writeSnapshot([columns = writtenColumns_](SceneSnapshot& snapshot) { snapshot.photoColumns = columns; });
    }
    // The cells are brought in line before the signals, so that listeners find the grid already
    // matching the new count.
    updatePlaceholders();
    Q_EMIT settleAnimationChanged();
    Q_EMIT columnsChanged();
}

// The empty cells make the rows come out full: 13 items in 5 columns need 2 of them, for 3 rows of
// 5. It has to run after each change of the width, the item count or the columns.
void PhotosRootModel::updatePlaceholders() {
    const PhotoGridMetrics m = metrics();
    cells_.setLeadingPlaceholders(m.leadingPlaceholders, m.columns);
}

// The one way the page writes to the window's snapshot; each write is made under the account
// signed in at that moment.
void PhotosRootModel::writeSnapshot(const std::function<void(SceneSnapshot&)>& mutation) {
    restoration_.restoration().update(share_.authenticatedAccountID(), mutation);
}

// ---- State ----

void PhotosRootModel::setItems(std::vector<ZorvaneShareItem> items) {
    // Builds the indexes on the calling thread, which suits the empty list of a disconnection; a
    // loaded list comes through apply() instead.
    setListing(PhotosItemListModel::Listing::of(std::move(items)));
}

// Takes over a finished listing and brings along what depends on it: the selection, the empty
// cells and the state of the content.
void PhotosRootModel::setListing(PhotosItemListModel::Listing listing) {
    // Taken before the change, so that contentStateChanged goes out only if one of the two differs
    // afterwards.
    const bool firstState = showsFirstLoad();
    const bool emptyState = showsEmptyLibrary();
    // The list replaced goes on a worker: letting go of 100,000 items is no work for the main thread.
    PhotosItemListModel::Listing replaced = cells_.setListing(std::move(listing));
    if (!replaced.items.empty()) {
        // The pointer is moved into the closure, so this function keeps no reference and the reset
        // frees the list on the worker.
        auto held = std::make_shared<PhotosItemListModel::Listing>(std::move(replaced));
        listings_.startBeside<void>([held = std::move(held)](OperationScope&) mutable { held.reset(); }, {});
    }
    // Items that left the list leave the selection; a look-up per selected item, not per listed one.
    std::set<std::string> kept;
    for (const auto& id : selected_) {
        // selected_ is walked in sorted order, so each id belongs at the end of `kept` and the
        // hint saves the search.
        if (cells_.placeOf(id)) kept.emplace_hint(kept.end(), id);
    }
    setSelected(std::move(kept));
    updatePlaceholders();
    Q_EMIT itemsChanged();
    Q_EMIT columnsChanged();
    if (firstState != showsFirstLoad() || emptyState != showsEmptyLibrary()) Q_EMIT contentStateChanged();
}

void PhotosRootModel::setLoading(bool loading) {
    if (loading == loading_) return;
    const bool emptyState = showsEmptyLibrary();
    const bool firstState = showsFirstLoad();
    loading_ = loading;
    Q_EMIT loadingChanged();
    if (firstState != showsFirstLoad() || emptyState != showsEmptyLibrary()) Q_EMIT contentStateChanged();
}

void PhotosRootModel::setError(std::optional<std::string> text) {
    if (text == error_) return;
    const bool emptyState = showsEmptyLibrary();
    error_ = std::move(text);
    Q_EMIT errorChanged();
    if (emptyState != showsEmptyLibrary()) Q_EMIT contentStateChanged();
}

// Changes the value and signals, but neither saves nor reloads; chooseSort() does that.
void PhotosRootModel::setSort(ZorvaneLibrarySort sort) {
    if (sort == sort_) return;
    sort_ = sort;
    Q_EMIT sortChanged();
}

void PhotosRootModel::setFilter(ZorvaneLibraryMediaFilter filter) {
    if (filter == filter_) return;
    filter_ = filter;
    Q_EMIT filterChanged();
}

// Saving is left to the callers, because a filter read from the settings or cleared on
// disconnecting must not be written back.
void PhotosRootModel::setAlbumFilter(LibraryAlbumFilter filter) {
    if (filter == albumFilter_) return;
    albumFilter_ = std::move(filter);
    Q_EMIT albumFilterChanged();
}

void PhotosRootModel::setAlbumFilterUnsupported(bool unsupported) {
    if (unsupported == albumFilterUnsupported_) return;
    albumFilterUnsupported_ = unsupported;
    Q_EMIT albumFilterUnsupportedChanged();
}

void PhotosRootModel::setBootstrap(std::optional<ZorvaneLibraryBootstrap> bootstrap) {
    // Two bootstraps are not compared, so the signal goes out on each call.
    bootstrap_ = std::move(bootstrap);
    Q_EMIT bootstrapChanged();
}

void PhotosRootModel::setTarget(std::optional<ZorvaneLibraryUploadTarget> target) {
    if (target == target_) return;
    target_ = std::move(target);
    Q_EMIT targetChanged();
}

void PhotosRootModel::setSelecting(bool selecting) {
    if (selecting == selecting_) return;
    selecting_ = selecting;
    // The cells get the new mode before the signals, so that a listener reading a mark finds it up
    // to date.
    cells_.setSelection(selecting_, selected_);
    Q_EMIT selectingChanged();
    Q_EMIT interactionChanged();
}

// Replaces the whole selection: the cells copy the set and report all the item rows. Changes of a
// few items go through applySelectionChange() instead.
void PhotosRootModel::setSelected(std::set<std::string> selected) {
    if (selected == selected_) return;
    selected_ = std::move(selected);
    cells_.setSelection(selecting_, selected_);
    Q_EMIT selectedChanged();
}

// The page and cells_ each keep a set of selected ids, and the same change has to reach both or
// the marks would no longer match the selection.
void PhotosRootModel::applySelectionChange(const PhotoRangeSelection::Change& change) {
    if (!change.applyTo(selected_)) return;
    // The cells hear of the change alone, not of a copy of the whole selection.
    cells_.applySelectionChange(change);
    Q_EMIT selectedChanged();
}

void PhotosRootModel::setSelectionDragActive(bool active) {
    if (active == selectionDragActive_) return;
    // While this is set, tapItem() ignores taps and contextMenuAllowed() refuses menus.
    selectionDragActive_ = active;
    Q_EMIT selectionDragActiveChanged();
}

void PhotosRootModel::setContentSize(QSizeF size) {
    if (size == contentSize_) return;
    contentSize_ = size;
    Q_EMIT contentSizeChanged();
    // The metrics depend on the width, so the empty cells are counted again before columnsChanged
    // goes out.
    updatePlaceholders();
    Q_EMIT columnsChanged();
}

void PhotosRootModel::setScenePhase(ScenePhase phase) {
    if (phase == scenePhase_) return;
    scenePhase_ = phase;
    Q_EMIT scenePhaseChanged();
    Q_EMIT interactionChanged();
}

void PhotosRootModel::setShowingAlbumFilter(bool showing) {
    if (showing == showingAlbumFilter_) return;
    showingAlbumFilter_ = showing;
    // The sheets' setters share this signal, so it does not tell which of them changed.
    Q_EMIT presentationChanged();
}

void PhotosRootModel::setShowingTargetPicker(bool showing) {
    if (showing == showingTargetPicker_) return;
    showingTargetPicker_ = showing;
    Q_EMIT presentationChanged();
}

void PhotosRootModel::setShowingPhotoPicker(bool showing) {
    if (showing == showingPhotoPicker_) return;
    showingPhotoPicker_ = showing;
    Q_EMIT presentationChanged();
}

void PhotosRootModel::setShowingContextMetadata(bool showing) {
    if (showing == isShowingContextMetadata_) return;
    isShowingContextMetadata_ = showing;
    Q_EMIT presentationChanged();
}

void PhotosRootModel::setShowingContextShare(bool showing) {
    if (showing == isShowingContextShare_) return;
    isShowingContextShare_ = showing;
    Q_EMIT presentationChanged();
}

void PhotosRootModel::setCreatedLink(std::optional<ZorvaneShareCreatedDownloadLink> link) {
    // Only going from no link to no link is skipped; a new link replaces the old one and signals
    // even if the two are equal.
    if (!link && !createdLink_) return;
    createdLink_ = std::move(link);
    Q_EMIT presentationChanged();
}

void PhotosRootModel::setContextAddToOtherAlbumItem(std::optional<ZorvaneShareItem> item) {
    if (item == contextAddToOtherAlbumItem_) return;
    contextAddToOtherAlbumItem_ = std::move(item);
    Q_EMIT presentationChanged();
}

QString PhotosRootModel::sortText() const { return QString::fromUtf8(toString(sort_).data(), qsizetype(toString(sort_).size())); }

QString PhotosRootModel::filterText() const {
    // The length is passed along, so the text need not end in a null.
    return QString::fromUtf8(toString(filter_).data(), qsizetype(toString(filter_).size()));
}

QStringList PhotosRootModel::albumFilterList() const {
    QStringList list;
    for (const auto& token : albumFilter_) list.append(QString::fromStdString(token));
    return list;
}

QStringList PhotosRootModel::selectedList() const {
    QStringList list;
    // The ids come in the set's sorted order, not in the order of the grid.
    for (const auto& id : selected_) list.append(QString::fromStdString(id));
    return list;
}

QString PhotosRootModel::createdLinkURL() const {
    // Without a link the text is empty, so a binding can read it at any time.
    return createdLink_ ? QString::fromStdString(createdLink_->url) : QString();
}

QString PhotosRootModel::targetTitle() const { return target_ ? QString::fromStdString(target_->title) : QString(); }

}  // namespace kestrune

#include "moc_PhotosRootModel.cpp"
