/*
 * Mirrors the presenter's queue of transitions as list rows, one viewer to a row, and carries out
 * what the viewers ask for. Changes to the queue or session lead to sync(), which removes, fades
 * and adds rows; frame changes are gathered and passed on to the viewers' contexts. In the other
 * direction, the callbacks made for a viewer lead back to the presenter, the restoration snapshot
 * or the share library. The metadata sheet, created link, album choice and error are kept here,
 * apart from the rows, so they can outlast the viewer that caused them.
 */
#include "viewer/ui/ImmersiveLayerModel.hpp"

#include "photos/LibrarySharedAlbums.hpp"
#include "photos/ui/PhotosItemListModel.hpp"
#include "platform/concurrency/CancellationError.hpp"
#include "platform/ui/LinkClipboard.hpp"
#include "restoration/SceneRestoration.hpp"
#include "share-model/ShareModelRules.hpp"
#include "share-model/ui/ShareLibrary.hpp"
#include "photos/LibrarySharedAlbums.hpp"
#include "viewer/ui/ImmersiveViewerPresenter.hpp"

#include <QPointer>

#include <algorithm>
#include <chrono>
#include <utility>

namespace kestrune {

namespace {

bool holdsItem(const std::vector<ZorvaneShareItem>& items, const std::string& itemID) {
    return std::any_of(items.begin(), items.end(), [&](const ZorvaneShareItem& item) { return item.id == itemID; });
}

}  // namespace

ImmersiveLayerModel::ImmersiveLayerModel(ImmersiveViewerPresenter& presenter, SceneRestoration& restoration,
                                               DelayedStepScheduler& scheduler, QObject* parent)
    : QAbstractListModel(parent),
      presenter_(presenter),
      restoration_(restoration),
      scheduler_(scheduler),
      albumChoices_(this) {
    connect(&presenter_, &ImmersiveViewerPresenter::transitionsChanged, this, &ImmersiveLayerModel::sync);
    connect(&presenter_, &ImmersiveViewerPresenter::sessionChanged, this, [this] {
        sync();
        // Only viewers still showing an item of the list hear of the new one.
        if (presenter_.session()) forwardFrames(true);
    });
    // Frames take the delayed way, so a burst of changes costs one forward.
    connect(&presenter_, &ImmersiveViewerPresenter::framesChanged, this, &ImmersiveLayerModel::scheduleFramesForward);
    // Picks up transitions that were queued before this model existed.
    sync();
}

ImmersiveLayerModel::~ImmersiveLayerModel() = default;

int ImmersiveLayerModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant ImmersiveLayerModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= count() || role != ViewerRole) return {};
    return QVariant::fromValue(rows_[static_cast<std::size_t>(index.row())].viewer);
}

QHash<int, QByteArray> ImmersiveLayerModel::roleNames() const {
    return {{ViewerRole, QByteArrayLiteral("viewer")}};
}

std::vector<PhotosImmersiveViewerModel*> ImmersiveLayerModel::viewers() const {
    std::vector<PhotosImmersiveViewerModel*> viewers;
    for (const Row& row : rows_) viewers.push_back(row.viewer);
    return viewers;
}

// Also finds a viewer that is fading out; callers that must not act on one ask isLive() or check
// leaving(). Null when the transition has no row.
PhotosImmersiveViewerModel* ImmersiveLayerModel::viewer(const std::string& transitionID) const {
    const auto found = std::find_if(rows_.begin(), rows_.end(), [&](const Row& row) { return row.transitionID == transitionID; });
    return found == rows_.end() ? nullptr : found->viewer;
}

bool ImmersiveLayerModel::isLive(const std::string& transitionID) const {
    const PhotosImmersiveViewerModel* found = viewer(transitionID);
    return found && !found->leaving();
}

void ImmersiveLayerModel::sync() {
    // Finishing a transition from inside a pass announces the queue again: that news is taken up
    // once this pass is done.
    if (syncing_) {
        // For example, a pass that ends by finishing one transition gets here through the
        // presenter's signal, sets the flag and returns; the loop below then runs a second pass
        // over the shortened queue.
        syncAgain_ = true;
        return;
    }
    syncing_ = true;
    do {
        syncAgain_ = false;
        syncOnce();
    } while (syncAgain_);
    syncing_ = false;
}

// One pass: drop rows whose transition is over, start fades, add rows for new transitions, set who
// is interactive, and finish the lost transitions last. session and transitions refer to the
// presenter's own data, so nothing before that last step may change the queue.
void ImmersiveLayerModel::syncOnce() {
    const auto& session = presenter_.session();
    const auto& transitions = presenter_.transitions();
    const auto queued = [&](const std::string& id) {
        return std::any_of(transitions.begin(), transitions.end(),
                           [&](const ImmersiveTransitionRequest& transition) { return transition.id == id; });
    };

    // A finished or reset transition takes its viewer along at once; without a session nothing is
    // left. A viewer fading out already had its transition finished and goes when the fade ends.
    for (std::size_t index = rows_.size(); index-- > 0;) {
        // Counting down keeps the indexes still to be visited valid when a row is removed; with no
        // rows the loop does not start.
        const Row& row = rows_[index];
        if (row.viewer->leaving()) continue;
        if (!session || !queued(row.transitionID)) removeRow(index);
    }

    std::vector<std::string> gone;
    if (session) {
        // A viewer whose item left the list has nothing to show and nothing to return to: it fades
        // out, and its transition is finished so that its grid does not stay frozen.
        for (const ImmersiveTransitionRequest& transition : transitions) {
            if (holdsItem(session->items, transition.itemID)) continue;
            // Noted before looking for a row, because a transition whose item is already missing
            // when it is queued never gets a viewer but must be finished all the same.
            gone.push_back(transition.id);
            const auto found = std::find_if(rows_.begin(), rows_.end(),
                                            [&](const Row& row) { return row.transitionID == transition.id; });
            if (found == rows_.end()) continue;
            found->viewer->setLeaving();
            const std::string id = transition.id;
            found->fadeEnd = scheduler_.schedule(std::chrono::milliseconds(PhotosImmersiveViewerModel::fadeMilliseconds),
                                                 [this, id] {
                                                     // The row is searched for again by id, since its
                                                     // position may have changed during the fade: with
                                                     // the row before it removed, row 2 has become row 1.
                                                     // If it has gone already, there is nothing to do.
                                                     const auto faded = std::find_if(rows_.begin(), rows_.end(), [&](const Row& row) {
                                                         return row.transitionID == id;
                                                     });
                                                     if (faded != rows_.end()) removeRow(static_cast<std::size_t>(faded - rows_.begin()));
                                                 });
        }

        for (const ImmersiveTransitionRequest& transition : transitions) {
            // The second test matters for a lost transition without a row: it is still in the
            // queue at this point and would otherwise be given a viewer here.
            if (viewer(transition.id) || std::find(gone.begin(), gone.end(), transition.id) != gone.end()) continue;
            auto* context = new ImmersiveViewerContext(
                transition.id, transition.itemID,
                QRectF(transition.openingSourceRect.x, transition.openingSourceRect.y,
                       transition.openingSourceRect.width, transition.openingSourceRect.height),
                session->items, scopeFrames(), share_, scheduler_,
                callbacksFor(transition.id, session->restorationKey, session->onDeleted));
            // The layer is the parent, so a viewer still in place when the layer is destroyed goes
            // with it; removeRow() deletes one earlier.
            auto* made = new PhotosImmersiveViewerModel(context, transition.creationOrder, this);
            // A new viewer starts from the remembered setting, as setCanShowMetadata() reaches
            // only the rows that exist when it is called.
            made->setCanShowMetadata(canShowMetadata_);
            const int at = count();
            beginInsertRows({}, at, at);
            rows_.push_back(Row{transition.id, made, {}});
            endInsertRows();
            // Emitted once the insertion is complete, so a listener that asks for the count or the
            // new row gets the updated answer.
            Q_EMIT countChanged();
            // On screen now: the window remembers what it shows.
            recordViewedItem(transition.itemID, session->restorationKey);
        }
    }

    // Only the newest viewer is touched.
    const auto last = presenter_.lastTransitionID();
    // With transitions a and b queued and b the latest, a is switched off and b on. Without a
    // latest transition no viewer is interactive.
    for (const Row& row : rows_) row.viewer->setInteractive(last && row.transitionID == *last);
    updateTakesInput();

    // The queue still held these ids when updateTakesInput() ran above. Finishing them makes the
    // presenter announce the shorter queue, and the extra pass that follows brings takesInput_ up
    // to date.
    for (const std::string& id : gone) presenter_.finishTransition(id);
}

void ImmersiveLayerModel::updateTakesInput() {
    // Asks the queue, not the rows: a viewer that is fading out still has a row, but its
    // transition is finished and it no longer claims input.
    const bool takes = !presenter_.transitions().empty();
    if (takes == takesInput_) return;
    takesInput_ = takes;
    Q_EMIT takesInputChanged();
}

void ImmersiveLayerModel::removeRow(std::size_t index) {
    beginRemoveRows({}, static_cast<int>(index), static_cast<int>(index));
    PhotosImmersiveViewerModel* removed = rows_[index].viewer;
    // Copied because the row is erased before the id is needed below.
    const std::string transitionID = rows_[index].transitionID;
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(index));
    endRemoveRows();
    Q_EMIT countChanged();
    // Its page controller may be the one calling back into the layer right now.
    removed->deleteLater();
    // Taking the entry out of the map makes sure it runs at most once. Usually there is none, as
    // only a successful deletion leaves one.
    if (const auto waiting = afterReturn_.extract(transitionID)) {
        // Not from inside the pass that removed the row: the grid's answer may change the session.
        QMetaObject::invokeMethod(this, waiting.mapped(), Qt::QueuedConnection);
    }
}

// The session's frames by item id, converted to Qt rectangles. Without a session, or when the
// store has nothing for its scope, the result is empty.
ImmersiveViewerContext::Frames ImmersiveLayerModel::scopeFrames() const {
    ImmersiveViewerContext::Frames frames;
    const auto& session = presenter_.session();
    if (!session) return frames;
    const auto& all = presenter_.frameStore().frames();
    const auto scope = all.find(session->scope);
    if (scope == all.end()) return frames;
    for (const auto& [itemID, frame] : scope->second) {
        frames.emplace(itemID, QRectF(frame.x, frame.y, frame.width, frame.height));
    }
    return frames;
}

void ImmersiveLayerModel::scheduleFramesForward() {
    // Three changes before the scheduled step runs still lead to one forward, which reads the
    // frames as they are by then.
    if (framesForwardPending_) return;
    framesForwardPending_ = true;
    framesForward_ = scheduler_.schedule(std::chrono::milliseconds(0), [this] {
        // Cleared before forwarding, so a change that arrives while viewers are being updated
        // schedules a step of its own.
        framesForwardPending_ = false;
        forwardFrames(false);
    });
}

// Hands the session's items and current frames to the viewers that are not fading out. With
// itemsChanged every one of those is updated, even if its frames are the same, because the list
// itself is new.
void ImmersiveLayerModel::forwardFrames(bool itemsChanged) {
    const auto& session = presenter_.session();
    if (!session) return;
    const ImmersiveViewerContext::Frames frames = scopeFrames();
    for (const Row& row : rows_) {
        if (row.viewer->leaving()) continue;
        ImmersiveViewerContext* context = row.viewer->context();
        // Comparing first spares a viewer an update that would bring it nothing new.
        if (!itemsChanged && context->sourceFrames() == frames) continue;
        context->update(session->items, frames);
    }
}

// Builds the calls a viewer's context makes into the layer. The restoration key and onDeleted are
// copied from the session that was current when the viewer was made, so a later session does not
// change where this viewer records or whom it tells.
ImmersiveViewerContext::Callbacks ImmersiveLayerModel::callbacksFor(
    const std::string& transitionID, const std::optional<std::string>& restorationKey,
    std::function<void(const ZorvaneShareItem&)> onDeleted) {
    // The viewer and its controller may outlive their row, and even the layer: from then on their
    // calls change nothing.
    const QPointer<ImmersiveLayerModel> self(this);
    // A fading viewer does not count as live either: its transition is finished, and its late
    // calls must not reach the presenter.
    const auto live = [self, transitionID] { return self && self->isLive(transitionID); };
    ImmersiveViewerContext::Callbacks callbacks;
    callbacks.onCurrentItemChanged = [self, live, restorationKey](const std::string& id, const std::string& itemID) {
        if (!live()) return;
        // The transition keeps its id while its item follows the page, so the next sync() checks
        // the item now on screen against the list.
        self->presenter_.updateTransition(id, itemID);
        self->recordViewedItem(itemID, restorationKey);
    };
    callbacks.onPageChanged = [self, live](const std::string& itemID) {
        if (live()) self->presenter_.scheduleReveal(itemID);
    };
    callbacks.onReturnTargetRequested = [self, live](const std::string&, const std::string& itemID) {
        if (live()) self->presenter_.revealNow(itemID);
    };
    callbacks.onReturnStarted = [self, live, restorationKey](const std::string& id, const std::string& itemID) {
        if (!live()) return;
        // The entry is erased as the return starts, so a snapshot taken during the flight no
        // longer names a viewed item.
        self->recordViewedItem(std::nullopt, restorationKey);
        self->presenter_.beginReturn(id, itemID);
    };
    callbacks.onFinished = [self, live](const std::string& id) {
        if (live()) self->presenter_.finishTransition(id);
    };
    callbacks.onShowMetadata = [self, live](const ZorvaneShareItem& item, const std::optional<std::filesystem::path>& localURL,
                                            const std::optional<VessaPlaybackResources>& vessaResources) {
        if (live()) self->showMetadata(MetadataRequest{item, localURL, vessaResources});
    };
    // The link, the album sheet and the alert are the layer's own: they are not tied to the viewer.
    callbacks.onCreateLink = [self](const ZorvaneShareItem& item) {
        if (self) self->createAnonymousLink(item);
    };
    callbacks.onAddToAlbum = [self, live](const ZorvaneShareItem& item) {
        if (live()) self->showAddToAlbum(item);
    };
    callbacks.onDelete = [self, live, transitionID, onDeleted](const ZorvaneShareItem& item,
                                                               std::function<void(bool)> answer) {
        if (!live()) {
            // The other callbacks may simply be dropped, but whoever asked for a deletion waits
            // for an answer, so a viewer that is no longer live is told no.
            if (answer) answer(false);
            return;
        }
        self->deleteViewedItem(transitionID, item, onDeleted, std::move(answer));
    };
    callbacks.onActionFailed = [self](const std::string& message) {
        if (self) self->showError(message);
    };
    return callbacks;
}

// ---- Actions ----

void ImmersiveLayerModel::showMetadata(MetadataRequest request) {
    // The earlier sheet's files are let go only once this one's are held.
    std::vector<ImmersiveMediaFiles::Hold> holds;
    const auto& files = ImmersiveMediaFiles::shared();
    if (request.localURL) holds.push_back(files->hold(*request.localURL));
    if (request.vessaResources) {
        holds.push_back(files->hold(request.vessaResources->photoURL));
        holds.push_back(files->hold(request.vessaResources->videoURL));
    }
    // If both sheets show the same file, it is briefly held twice instead of being let go in
    // between.
    metadataHolds_ = std::move(holds);
    metadataRequest_ = std::move(request);
    showingMetadata_ = true;
    Q_EMIT metadataChanged();
    // Sent even when a sheet is already showing, and after the data is in place, so a listener can
    // read the new request at once.
    Q_EMIT metadataRequested();
}

void ImmersiveLayerModel::dismissMetadata() {
    // A second dismissal announces nothing. metadataRequest_ is kept below, so the getters go on
    // describing the last item although its files are no longer held.
    if (!showingMetadata_) return;
    showingMetadata_ = false;
    metadataHolds_.clear();
    Q_EMIT metadataChanged();
}

void ImmersiveLayerModel::setCanShowMetadata(bool can) {
    // Remembered for viewers made later by syncOnce().
    canShowMetadata_ = can;
    for (const Row& row : rows_) row.viewer->setCanShowMetadata(can);
}

QVariantMap ImmersiveLayerModel::metadataItem() const {
    // Empty only until the first request, since dismissing the sheet does not reset it.
    return metadataRequest_ ? PhotosItemListModel::itemMap(metadataRequest_->item) : QVariantMap();
}

QVariant ImmersiveLayerModel::metadataShareItem() const {
    return metadataRequest_ ? QVariant::fromValue(metadataRequest_->item) : QVariant();
}

namespace {

QUrl fileURL(const std::filesystem::path& path) { return QUrl::fromLocalFile(QString::fromStdString(path.string())); }

}  // namespace

QUrl ImmersiveLayerModel::metadataLocalURL() const {
    return metadataRequest_ && metadataRequest_->localURL ? fileURL(*metadataRequest_->localURL) : QUrl();
}

QUrl ImmersiveLayerModel::metadataVessaPhotoURL() const {
    return metadataRequest_ && metadataRequest_->vessaResources ? fileURL(metadataRequest_->vessaResources->photoURL)
                                                                : QUrl();
}

QUrl ImmersiveLayerModel::metadataVessaVideoURL() const {
    return metadataRequest_ && metadataRequest_->vessaResources ? fileURL(metadataRequest_->vessaResources->videoURL)
                                                                : QUrl();
}

// Follows the order in which showMetadata() took the holds: the local file, then the photo, then
// the video. A request with both kinds gives three paths, one with neither gives none.
std::vector<std::filesystem::path> ImmersiveLayerModel::metadataHeldPaths() const {
    std::vector<std::filesystem::path> paths;
    for (const auto& hold : metadataHolds_) paths.push_back(hold.path());
    return paths;
}

void ImmersiveLayerModel::createAnonymousLink(const ZorvaneShareItem& item) {
    // Without a library the request is dropped without an error message.
    if (!share_) return;
    // The link belongs to the account that asked for it: after a sign-out or a change of account
    // it is not shown to whoever uses the window next.
    const std::optional<std::string> account = share_->authenticatedAccountID();
    // Compared along with the account id, because an equal id alone is not enough: the same
    // account at generation 4 does not get a link asked for at generation 3.
    const std::uint64_t generation = share_->accountGeneration();
    const QPointer<ImmersiveLayerModel> self(this);
    share_->createDownloadLink({item.id}, item.displayName(), linkLifetimeSeconds,
                               [self, account, generation](ShareResult<ZorvaneShareCreatedDownloadLink> result) {
                                   if (!self) return;
                                   if (result.error) {
                                       // A cancelled request ends quietly; other errors reach the
                                       // alert.
                                       if (!isCancellationError(result.error)) self->showError(shareErrorText(result.error));
                                       return;
                                   }
                                   // Read again instead of captured, because the layer's library
                                   // may have been taken away while the request was running.
                                   const ShareLibrary* share = self->share_;
                                   if (!share || share->authenticatedAccountID() != account ||
                                       share->accountGeneration() != generation) {
                                       return;
                                   }
                                   // Relies on a result without an error carrying a value.
                                   self->setCreatedLink(std::move(*result.value));
                               });
}

void ImmersiveLayerModel::setCreatedLink(std::optional<ZorvaneShareCreatedDownloadLink> link) {
    createdLink_ = std::move(link);
    Q_EMIT createdLinkChanged();
}

QString ImmersiveLayerModel::createdLinkURL() const {
    return createdLink_ ? QString::fromStdString(createdLink_->url) : QString();
}

void ImmersiveLayerModel::copyCreatedLink() {
    if (createdLink_) copyLinkToClipboard(createdLink_->url);
}

void ImmersiveLayerModel::dismissCreatedLink() {
    // setCreatedLink() emits on every call, so the check here keeps a repeated dismissal silent.
    if (createdLink_) setCreatedLink(std::nullopt);
}

void ImmersiveLayerModel::showAddToAlbum(const ZorvaneShareItem& item) {
    // Kept in the same order as the choices built below, because chooseAlbum() uses the chosen row
    // as an index into this list. Without a library the list is empty, but the sheet is still
    // announced.
    albumTargets_ = share_ ? addToAlbumTargets(share_->spaces(), item.spaceID) : std::vector<ZorvaneShareSpace>();
    std::vector<LibraryAlbumChoiceListModel::Choice> choices;
    for (const auto& space : albumTargets_) choices.push_back({space.id, space.name, displayedRole(space.role)});
    albumChoices_.setChoices(std::move(choices));
    // This item is what marks the sheet as open. It is set after the choices, so a listener to the
    // signal finds both ready.
    addToAlbumItem_ = item;
    Q_EMIT addToAlbumChanged();
}

void ImmersiveLayerModel::chooseAlbum(int row) {
    // With three targets, rows 0 to 2 are accepted, while -1 and 3 are ignored. A choice that
    // arrives after the sheet was closed is ignored too, although the targets are still there.
    if (!addToAlbumItem_ || row < 0 || static_cast<std::size_t>(row) >= albumTargets_.size()) return;
    // A copy, because cancelAddToAlbum() destroys the stored item before copyItem() needs it.
    const ZorvaneShareItem item = *addToAlbumItem_;
    const ZorvaneShareSpace space = albumTargets_[static_cast<std::size_t>(row)];
    cancelAddToAlbum();
    if (share_) share_->copyItem(item, space);
}

void ImmersiveLayerModel::cancelAddToAlbum() {
    if (!addToAlbumItem_) return;
    addToAlbumItem_.reset();
    Q_EMIT addToAlbumChanged();
}

// Deletes through the library and reports back twice: answer tells the viewer whether the item
// went, and onDeleted tells the grid. A cancelled deletion answers false like a failed one, but
// shows no error.
void ImmersiveLayerModel::deleteViewedItem(const std::string& transitionID, const ZorvaneShareItem& item,
                                              std::function<void(const ZorvaneShareItem&)> onDeleted,
                                              std::function<void(bool)> answer) {
    if (!share_) {
        if (answer) answer(false);
        return;
    }
    const QPointer<ImmersiveLayerModel> self(this);
    share_->deleteItem(item, [self, transitionID, item, onDeleted = std::move(onDeleted),
                              answer = std::move(answer)](std::exception_ptr error) {
        if (!self) return;
        if (error) {
            if (!isCancellationError(error)) self->showError(shareErrorText(error));
            if (answer) answer(false);
            return;
        }
        // The item is gone, but its cell is still in the grid: the viewer flies back into it
        // first, and the grid reloads once the flight has landed.
        if (onDeleted) {
            // Takes copies, since it may run long after this callback has returned.
            auto notify = [onDeleted, item] { onDeleted(item); };
            const PhotosImmersiveViewerModel* shown = self->viewer(transitionID);
            // Only a viewer that is still live has a return to wait for. One that is missing or
            // fading will not fly back, so the grid is told at once.
            if (shown && !shown->leaving()) {
                // Stored before the answer is given, because the answer may set off the return.
                // removeRow() looks here when the row goes, and an entry added after that would
                // stay unused.
                self->afterReturn_[transitionID] = std::move(notify);
            } else {
                notify();
            }
        }
        if (answer) answer(true);
    });
}

void ImmersiveLayerModel::showError(std::string message) {
    // A newer message replaces one that is still showing, and the signal is sent even if the text
    // is the same.
    errorMessage_ = std::move(message);
    Q_EMIT errorChanged();
}

QString ImmersiveLayerModel::errorText() const {
    return QString::fromStdString(errorMessage_.value_or("Unknown error"));
}

void ImmersiveLayerModel::dismissError() {
    if (!errorMessage_) return;
    errorMessage_.reset();
    Q_EMIT errorChanged();
}

// Writes the viewed item into the window's snapshot under the session's restoration key, or erases
// the entry when there is no item. Without a key, a library or a signed-in account nothing is
// recorded.
void ImmersiveLayerModel::recordViewedItem(const std::optional<std::string>& itemID,
                                              const std::optional<std::string>& restorationKey) {
    if (!restorationKey || !share_) return;
    const std::optional<std::string>& accountID = share_->authenticatedAccountID();
    // Another account's snapshot is refused by the restoration itself.
    if (!accountID) return;
    restoration_.update(accountID, [&](SceneSnapshot& snapshot) {
        if (itemID)
            snapshot.viewedItems[*restorationKey] = *itemID;
        else
            snapshot.viewedItems.erase(*restorationKey);
    });
}

}  // namespace kestrune

#include "moc_ImmersiveLayerModel.cpp"
