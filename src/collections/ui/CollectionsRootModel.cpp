/*
 * Fills and steers the Collections page: five library answers are gathered as one load, kept in
 * state_ and turned into list models and tiles. Control runs from load through step to finish,
 * which stores the result, rebuilds the lists, restores the saved path and album draft, and then
 * asks for covers and map clusters. Late answers are dropped by comparing their run with load_ or
 * covers_, or their account generation with the current one. Navigation edits
 * state_.collectionPath, which decides the album screens that can be made and is written to the
 * window's snapshot once a path was restored.
 */
#include "collections/ui/CollectionsRootModel.hpp"
#include "share-model/ui/ShareLibrary.hpp"

#include "collections/CollectionsAlbumDraft.hpp"
#include "collections/CollectionsListContent.hpp"
#include "collections/CollectionsLoad.hpp"
#include "collections/CollectionsPathRestoration.hpp"
#include "collections/CollectionsRouteStack.hpp"
#include "collections/LibraryMapClusterCheck.hpp"
#include "collections/PersonalAlbumCoverLoad.hpp"
#include "photos/LibrarySharedAlbums.hpp"
#include "photos/ui/QtDelayedStepScheduler.hpp"
#include "platform/concurrency/CancellationError.hpp"
#include "share-model/ShareModelRules.hpp"
#include "share-wire/ZorvaneShareError.hpp"

#include <QPointer>
#include <QQmlEngine>

#include <algorithm>

namespace kestrune {

ShareSession* CollectionsRootModel::shareModel() const { return &share_; }

namespace {

// An exception_ptr can be examined only by rethrowing it. The pointer must not be null, so
// createAlbum calls this after it has seen that there is an error.
bool isOutcomeUnknown(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ZorvaneShareError& failure) {
        return failure.kind() == ZorvaneShareError::Kind::outcomeUnknown;
    } catch (...) {
        return false;
    }
}

// The key by which stackChange compares pages and pathRoute finds them again. The prefix keeps a
// personal and a shared album with the same id apart: id 7 gives "personalAlbum:7" or
// "sharedAlbum:7". The other kinds carry no id, so a kind has one key.
std::string routeKey(const CollectionRoute& route) {
    switch (route.kind) {
    case CollectionRoute::Kind::personalAlbum:
        return "personalAlbum:" + route.id;
    case CollectionRoute::Kind::sharedAlbum:
        return "sharedAlbum:" + route.id;
    case CollectionRoute::Kind::recent:
        return "recent";
    case CollectionRoute::Kind::links:
        return "links";
    case CollectionRoute::Kind::map:
        return "map";
    case CollectionRoute::Kind::people:
        return "people";
    }
    return {};
}

}  // namespace

// steps may be null, and the model then makes and owns a scheduler. steps_ binds to *ownSteps_ in
// that case, so ownSteps_ must be declared before steps_: members are initialised in the order of
// declaration, not of this list. wasConnected_ and seenSnapshotPath_ start from the present
// values, so the first signal is measured against what was true at construction.
CollectionsRootModel::CollectionsRootModel(ShareLibrary& share, SceneRestorationModel& restoration,
                                                 ImmersivePresenting& presenter, DelayedStepScheduler* steps,
                                                 QObject* parent)
    : QObject(parent),
      share_(share),
      restoration_(restoration),
      presenter_(presenter),
      ownSteps_(steps ? nullptr : std::make_unique<QtDelayedStepScheduler>()),
      steps_(steps ? *steps : *ownSteps_),
      loadingSign_(nullptr,
                   [this](std::chrono::milliseconds delay, std::function<void()> step) {
                       // The sign ignores the step of a wait that ended, so one handle is enough.
                       loadingSignStep_ = steps_.schedule(delay, std::move(step));
                   },
                   loadingSignDelay),
      albums_(this),
      recentList_("Recently Uploaded", "recent", share, restoration, presenter, this),
      links_(this),
      pinned_(this),
      peopleStrip_(this),
      wasConnected_(share.isConnected()),
      seenSnapshotPath_(restoration.restoration().snapshot().collectionPath) {
    // Qt calls the slots of a signal in the order in which they were connected, so moving these
    // lines can change which handler of isConnectedChanged sees the state first.
    connect(&loadingSign_, &DelayedBusySign::shownChanged, this, &CollectionsRootModel::loadingSignChanged);
    connect(&share_, &ShareLibrary::isConnectedChanged, this, &CollectionsRootModel::connectionChanged);
    connect(&share_, &ShareLibrary::spacesChanged, this, &CollectionsRootModel::updateAlbums);
    connect(&share_, &ShareLibrary::spaceCoverItemsChanged, this, &CollectionsRootModel::updateAlbums);
    // Covers and clusters arrive after the list itself, so their signals rebuild the tiles a
    // second time with the pictures in place.
    connect(this, &CollectionsRootModel::coversChanged, this, &CollectionsRootModel::updateAlbums);
    connect(this, &CollectionsRootModel::mapClustersChanged, this, &CollectionsRootModel::updateAlbums);
    connect(&restoration_, &SceneRestorationModel::snapshotChanged, this, &CollectionsRootModel::snapshotChanged);
    connect(this, &CollectionsRootModel::libraryChanged, this, &CollectionsRootModel::updateLists);
    // After connectionChanged, which has closed the sheet in the state.
    connect(&share_, &ShareLibrary::isConnectedChanged, this, [this] {
        if (!share_.isConnected()) closeSettings();
    });
}

// Runs on libraryChanged, which finish and connectionChanged emit after they have changed state_;
// emitted earlier, it would copy the old lists.
void CollectionsRootModel::updateLists() {
    recentList_.setItems(state_.recent);
    links_.setLinks(state_.links);
}

// ---- The Settings sheet ----

void CollectionsRootModel::openSettings() {
    if (retired_ || state_.showingSettings) return;
    state_.showingSettings = true;
    // Stays empty until a bootstrap has been stored, so the sheet can be opened before the first
    // load is complete.
    std::optional<ZorvaneLibraryPreferences> preferences;
    if (state_.bootstrap) preferences = state_.bootstrap->preferences;
    QPointer<CollectionsRootModel> self(this);
    // The callback holds a QPointer because a save may report its change at any later time. The
    // load it asks for does nothing when one is already under way.
    settings_ = new LibrarySettingsModel(share_, preferences, [self] {
        // What the server now keeps shows in the list.
        if (self) self->load();
    }, this);
    connect(settings_, &LibrarySettingsModel::closeRequested, this, &CollectionsRootModel::closeSettings);
    Q_EMIT settingsChanged();
}

// Clears the flag even when there is no settings model. Otherwise the model is first taken out of
// settings_, so that whoever reads it on settingsChanged already finds null.
void CollectionsRootModel::closeSettings() {
    state_.showingSettings = false;
    if (!settings_) return;
    LibrarySettingsModel* closing = std::exchange(settings_, nullptr);
    // A model kept alive by a running save may ask to close again; without this, that would close
    // a sheet opened in the meantime.
    disconnect(closing, &LibrarySettingsModel::closeRequested, this, &CollectionsRootModel::closeSettings);
    // The sheet goes first; a save still under way ends before the model, with its change callback.
    Q_EMIT settingsChanged();
    if (closing->saving()) {
        connect(closing, &LibrarySettingsModel::savesEnded, closing, &QObject::deleteLater);
    } else {
        // Deleted later rather than at once, because this call may come from the model's own
        // closeRequested signal, which is then still being sent.
        closing->deleteLater();
    }
}

CollectionsRootModel::~CollectionsRootModel() = default;

// ---- Loading ----

void CollectionsRootModel::appear() {
    if (appeared_) return;
    // Set even when there is no connection yet: connectionChanged looks at it and makes up for the
    // load once the connection is there.
    appeared_ = true;
    if (share_.isConnected()) load();
}

// Ends the page's work for good; nothing here sets retired_ back. With load_ and covers_ empty,
// the answers still on their way fail their check against them, and load, openSettings and
// writeSnapshot return at once.
void CollectionsRootModel::retire() {
    retired_ = true;
    load_.reset();
    covers_.reset();
    reopenCreateAfterLoad_ = false;
    setLoading(false);
    for (const auto& map : mapModels_) {
        // An entry is null when its map was destroyed before the page retired.
        if (map) map->retire();
    }
}

// The generation is the one noted when a request was sent. A request sent under generation 4 and
// answered under generation 5 belongs to another account, and its answer must not touch state_.
bool CollectionsRootModel::isAccountCurrent(std::uint64_t generation) const {
    return !retired_ && share_.isConnected() && share_.accountGeneration() == generation;
}

// Does nothing while a load is under way, so a running load is never replaced from here.
void CollectionsRootModel::load() {
    if (retired_ || !share_.isConnected() || state_.loading) return;
    auto load = std::make_shared<CollectionsLoad>(++loadNumber_, share_.accountGeneration());
    // Set before the first request goes out, because an answer given at once is already compared
    // with it.
    load_ = load;
    setLoading(true);

    // All five at once. Every answer checks that the page still exists and that its load is still
    // the current one: an identity change destroys the page, and a late answer reaches nothing.
    QPointer<CollectionsRootModel> self(this);
    // Compares the object, not a number. The callbacks share ownership of their load, so its
    // address cannot be reused by a newer one while an answer is outstanding.
    auto current = [self, load] { return self && self->load_ == load; };
    // Brings only an error or none: the spaces themselves stay in the share model and are read
    // from share_.spaces().
    share_.loadSpaces([self, load, current](std::exception_ptr error) {
        if (!current()) return;
        load->spacesArrived(error);
        self->step(load);
    });
    share_.loadLibraryBootstrap([self, load, current](ShareResult<ZorvaneLibraryBootstrap> result) {
        if (!current()) return;
        load->bootstrapArrived(std::move(result.value), result.error);
        self->step(load);
    });
    share_.loadDownloadLinks([self, load, current](ShareResult<std::vector<ZorvaneShareDownloadLink>> result) {
        if (!current()) return;
        load->linksArrived(std::move(result.value), result.error);
        self->step(load);
    });
    share_.loadRecentUploads([self, load, current](ShareResult<std::vector<ZorvaneShareItem>> result) {
        if (!current()) return;
        load->recentArrived(std::move(result.value), result.error);
        self->step(load);
    });
    share_.loadPeople([self, load, current](ShareResult<ZorvaneLibraryPeopleResponse> result) {
        if (!current()) return;
        load->peopleArrived(std::move(result.value), result.error);
        self->step(load);
    });
}

// Called after each accepted answer; as long as the outcome is pending there is nothing to do but
// wait for the next one.
void CollectionsRootModel::step(const std::shared_ptr<CollectionsLoad>& load) {
    if (load->outcome() == CollectionsLoad::Outcome::pending) return;
    finish(load);
}

void CollectionsRootModel::finish(const std::shared_ptr<CollectionsLoad>& load) {
    // The first failure ends the load; the answers still to come are dropped.
    load_.reset();
    // Taken from the load and not from share_, since the account may have changed since the load
    // began.
    const std::uint64_t generation = load->generation();
    if (isAccountCurrent(generation)) {
        if (load->outcome() == CollectionsLoad::Outcome::complete) {
            // Comes before the signals and rebuilds below, which all read state_.
            load->storeInto(state_);
            setLoadError(std::nullopt);
            updateAlbums();
            Q_EMIT libraryChanged();
            // Needs the new bootstrap and spaces, against which the path is checked.
            restoreAfterLoad();
            // The load's own spaces are in; only the shared albums' covers and counts are read again.
            share_.refreshSpaceOverview();
            // Covers and clusters are asked for outside the load, so a failure there neither
            // delays the list nor shows as a load error.
            if (state_.bootstrap) loadCovers(state_.bootstrap->personalAlbums, generation);
            loadMapClusters(generation);
        } else if (auto line = CollectionsLoad::failureLine(load->error(), state_.bootstrap.has_value())) {
            setLoadError(std::move(line));
        }
    }
    // A load that ended for another account leaves the flag to the connection's handler and the
    // page that the new account gets.
    if (share_.accountGeneration() != generation) return;
    setLoading(false);
    // Reached after a failed load too, so a creation with an unknown outcome gets its dialog back
    // either way. The exchange clears the flag, so the dialog returns once and not after each
    // later load.
    if (std::exchange(reopenCreateAfterLoad_, false)) setShowingCreateAlbum(true);
}

void CollectionsRootModel::restoreAfterLoad() {
    // The first time the path comes from the window's snapshot. After that the page's own path is
    // checked again against the new library, as an album on it may be gone.
    restorePath(state_.didRestorePath ? state_.collectionPath : restoration_.restoration().snapshot().collectionPath);
    if (state_.didRestoreDrafts) return;
    // Set whether or not a draft is found, so a later load cannot reopen a dialog the user has
    // closed.
    state_.didRestoreDrafts = true;
    if (auto name = CollectionsAlbumDraft::restoredName(restoration_.restoration().snapshot().drafts)) {
        // The name goes in first. Showing the dialog writes the draft to the snapshot, and in the
        // other order it would be written once with the old name.
        setNewAlbumName(std::move(*name));
        setShowingCreateAlbum(true);
    }
}

// When validated gives nothing, neither the path nor didRestorePath changes, and the next load
// tries again. Otherwise the checked path is written back even if the page already had it, because
// the snapshot may still hold the unchecked one.
void CollectionsRootModel::restorePath(const std::vector<CollectionRoute>& path) {
    auto validated = CollectionsPathRestoration::validated(path, state_.bootstrap, share_.spaces(),
                                                              state_.people.enabled);
    if (!validated) return;
    if (state_.collectionPath != *validated) {
        state_.collectionPath = *validated;
        Q_EMIT pathChanged();
    }
    state_.didRestorePath = true;
    writeSnapshot([&](SceneSnapshot& snapshot) { snapshot.collectionPath = *validated; });
}

void CollectionsRootModel::snapshotChanged() {
    const auto& path = restoration_.restoration().snapshot().collectionPath;
    if (path == seenSnapshotPath_) return;
    // Noted before restorePath, which writes the snapshot itself: a signal raised by that write is
    // then compared with this path and not with an older one.
    seenSnapshotPath_ = path;
    // A copy, since path refers into the snapshot that restorePath changes. Before the first
    // restore nothing is done here, as restoreAfterLoad reads the snapshot anyway.
    if (state_.didRestorePath) restorePath(std::vector<CollectionRoute>(path));
}

void CollectionsRootModel::connectionChanged() {
    const bool connected = share_.isConnected();
    // The signal alone does not prove a change; acting twice on the same state would start or
    // clear things again.
    if (connected == wasConnected_) return;
    wasConnected_ = connected;
    if (connected) {
        if (appeared_) load();
        return;
    }
    // With both runs dropped, answers still to come find a different pointer and return.
    load_.reset();
    covers_.reset();
    reopenCreateAfterLoad_ = false;
    // Read before connectionLost, which may close the dialog; afterwards there would be no telling
    // whether createAlbumChanged is due.
    const bool wasShowing = state_.showingCreateAlbum;
    state_.connectionLost();
    updateAlbums();
    setLoadError(std::nullopt);
    // The signals are sent by hand because connectionLost changes state_ directly, past the
    // setters that would otherwise announce it.
    Q_EMIT libraryChanged();
    Q_EMIT coversChanged();
    Q_EMIT mapClustersChanged();
    Q_EMIT loadingChanged();
    loadingSign_.setWaiting(false);
    if (wasShowing) Q_EMIT createAlbumChanged();
}

// Replacing the pointer is what ends the older run: its answers no longer match covers_.
void CollectionsRootModel::loadCovers(std::vector<ZorvanePersonalAlbum> albums, std::uint64_t generation) {
    // One run at a time: a newer load's run replaces this one.
    covers_ = std::make_shared<PersonalAlbumCoverLoad>(std::move(albums), generation);
    askForCovers(covers_);
}

// Sends requests for as long as the run hands out albums, then returns; every accepted answer
// calls it again to go on from there. The call that finds the run finished stores the covers.
void CollectionsRootModel::askForCovers(std::shared_ptr<PersonalAlbumCoverLoad> run) {
    // Held by value: the run may be the member that ending it resets.
    if (covers_ != run) return;
    if (!share_.isConnected()) {
        covers_.reset();
        return;
    }
    QPointer<CollectionsRootModel> self(this);
    // Tested on each pass, because an answer given inside loadPersonalAlbumItems may end or
    // replace the run while the loop is still going.
    while (covers_ == run) {
        const auto albumID = run->next();
        if (!albumID) break;
        share_.loadPersonalAlbumItems(*albumID, [self, run, albumID = *albumID](
                                                    ShareResult<std::vector<ZorvaneShareItem>> result) {
            if (!self || self->covers_ != run) return;
            if (result.error) {
                // An album that fails is marked in the run, and the others go on.
                run->failed(albumID);
            } else if (!run->arrived(albumID, *result.value, self->share_.isConnected(),
                                     self->share_.accountGeneration())) {
                // The run refused the answer for the connection or generation it was given, so it
                // ends here without storing any covers.
                self->covers_.reset();
                return;
            }
            self->askForCovers(run);
        });
    }
    // An answer given at once may have ended the run already.
    if (covers_ != run || !run->finished()) return;
    // Reset before the signal below, so its listeners see no run under way; the local pointer
    // keeps the run alive for its result.
    covers_.reset();
    if (auto covers = run->result(share_.isConnected(), share_.accountGeneration())) {
        // Replaces the whole map, so albums that are gone leave no cover behind. Without a result
        // the old covers stay.
        state_.personalAlbumCovers = std::move(*covers);
        Q_EMIT coversChanged();
    }
}

void CollectionsRootModel::loadMapClusters(std::uint64_t generation) {
    QPointer<CollectionsRootModel> self(this);
    share_.loadLibraryMap(worldNorth, worldSouth, worldEast, worldWest, worldZoom,
                          [self, generation](ShareResult<std::vector<ZorvaneLibraryMapCluster>> result) {
                              // A failure keeps the clusters shown.
                              if (!self || result.error || !self->isAccountCurrent(generation)) return;
                              self->state_.mapClusters = validMapClusters(std::move(*result.value));
                              Q_EMIT self->mapClustersChanged();
                          });
}

// ---- Navigation ----

void CollectionsRootModel::setCollectionPath(std::vector<CollectionRoute> path) {
    // Keeps a view that hands back the path it was just given from setting off another
    // pathChanged.
    if (path == state_.collectionPath) return;
    state_.collectionPath = std::move(path);
    Q_EMIT pathChanged();
    // Before the first load succeeded, moves are not the window's to keep.
    if (state_.didRestorePath) {
        writeSnapshot([this](SceneSnapshot& snapshot) { snapshot.collectionPath = state_.collectionPath; });
    }
}

// Works on a copy, as goBack does: changed in place, the path would equal itself in
// setCollectionPath, and neither the signal nor the snapshot would follow.
void CollectionsRootModel::push(CollectionRoute route) {
    auto path = state_.collectionPath;
    path.push_back(std::move(route));
    setCollectionPath(std::move(path));
}

void CollectionsRootModel::openAlbum(int row) {
    const auto& rows = albums_.rows();
    // The row counts through albums_ as updateAlbums built it, personal albums first. With 2
    // personal and 3 shared albums, row 2 is the first shared one and row 5 is out of range.
    if (row < 0 || row >= int(rows.size())) return;
    const auto& album = rows[std::size_t(row)];
    push(album.personal ? CollectionRoute::personalAlbum(album.albumID)
                        : CollectionRoute::sharedAlbum(album.albumID));
}

void CollectionsRootModel::goBack() {
    if (state_.collectionPath.empty()) return;
    auto path = state_.collectionPath;
    path.pop_back();
    setCollectionPath(std::move(path));
}

LibraryMapModel* CollectionsRootModel::makeMapModel(QObject* owner) {
    auto* map = new LibraryMapModel(share_, restoration_, presenter_, steps_, owner);
    // Without this the QML engine could take over an object handed to a script and delete it in a
    // garbage collection; its life is its owner's to decide.
    QQmlEngine::setObjectOwnership(map, QQmlEngine::CppOwnership);
    // retire() reached only the maps that existed then, so one made later is retired on the spot.
    if (retired_) map->retire();
    // Drops the entries of destroyed maps, so the list does not grow with each opening.
    mapModels_.removeAll(nullptr);
    mapModels_.append(map);
    return map;
}

CollectionsRootModel::RouteKind CollectionsRootModel::routeKind(const CollectionRoute& route) {
    switch (route.kind) {
    case CollectionRoute::Kind::personalAlbum:
        return RouteKind::PersonalAlbum;
    case CollectionRoute::Kind::sharedAlbum:
        return RouteKind::SharedAlbum;
    case CollectionRoute::Kind::recent:
        return RouteKind::Recent;
    case CollectionRoute::Kind::links:
        return RouteKind::Links;
    case CollectionRoute::Kind::map:
        return RouteKind::Map;
    case CollectionRoute::Kind::people:
        return RouteKind::People;
    }
    return RouteKind::Recent;
}

// Tells the view how to get from the pages it shows to state_.collectionPath: how many to keep,
// which to retitle and which to push. It changes nothing itself.
QVariantMap CollectionsRootModel::stackChange(const QStringList& stackKeys, const QStringList& stackTitles) const {
    std::vector<CollectionsRouteStack::Page> stack;
    for (qsizetype index = 0; index < stackKeys.size(); ++index) {
        // The title list may be the shorter one: with three keys and two titles, the third page
        // gets an empty title instead of a read past the end.
        stack.push_back({stackKeys[index].toStdString(),
                         index < stackTitles.size() ? stackTitles[index].toStdString() : std::string()});
    }
    std::vector<CollectionsRouteStack::Page> path;
    for (const auto& route : state_.collectionPath) path.push_back({routeKey(route), title(route)});
    const auto change = CollectionsRouteStack::change(stack, path);

    QVariantList retitle;
    for (const auto& page : change.retitle) {
        retitle.append(QVariantMap{{QStringLiteral("index"), int(page.index)},
                                   {QStringLiteral("title"), QString::fromStdString(page.title)}});
    }
    QVariantList push;
    // The indexes point into path, which was built one to one from collectionPath, so the same
    // index gives key, title and kind.
    for (const std::size_t index : change.push) {
        push.append(QVariantMap{{QStringLiteral("routeKey"), QString::fromStdString(path[index].key)},
                                {QStringLiteral("routeKind"), int(routeKind(state_.collectionPath[index]))},
                                {QStringLiteral("pageTitle"), QString::fromStdString(path[index].title)}});
    }
    return {{QStringLiteral("keep"), int(change.keep)},
            {QStringLiteral("retitle"), retitle},
            {QStringLiteral("push"), push}};
}

// ---- Screens ----

std::optional<CollectionRoute> CollectionsRootModel::pathRoute(const QString& routeKey,
                                                                    CollectionRoute::Kind kind) const {
    // The key comes from the view, so a screen can be made only for a page that is on the path
    // now.
    const auto route = std::find_if(state_.collectionPath.begin(), state_.collectionPath.end(),
                                    [&](const CollectionRoute& listed) {
                                        // Qualified because the parameter of the same name hides
                                        // the function.
                                        return QString::fromStdString(kestrune::routeKey(listed)) == routeKey;
                                    });
    // A key of another kind gives nothing: makePersonalAlbum asked with "sharedAlbum:7" returns
    // null even if that page is on the path.
    if (route == state_.collectionPath.end() || route->kind != kind) return std::nullopt;
    return *route;
}

// Ties a new album screen to the page: it gets the present scene phase and metadata setting,
// follows later changes of both, and reports its metadata sheet back through metadataAlbum_.
void CollectionsRootModel::adoptAlbumScreen(AlbumGridModel& album) {
    // The page owns it, not the script that asked.
    QQmlEngine::setObjectOwnership(&album, QQmlEngine::CppOwnership);
    album.setScenePhase(scenePhase_);
    // The album is the context object, so the connection ends with it and the captured reference
    // is not used after its death.
    connect(this, &CollectionsRootModel::scenePhaseChanged, &album,
            [this, &album] { album.setScenePhase(scenePhase_); });
    album.itemActions()->setCanShowMetadata(canShowMetadata_);
    albumScreens_.removeAll(nullptr);
    albumScreens_.append(&album);
    // Only one album screen is on top, so the last to show its sheet is the one it shows for.
    connect(&album, &AlbumGridModel::presentationChanged, this, [this, &album] {
        // Equal means nothing new. If B shows its sheet while A is noted, B takes over; when A
        // then hides its own, false equals false and B stays noted.
        if (album.isShowingContextMetadata() == (metadataAlbum_ == &album)) return;
        if (album.isShowingContextMetadata())
            metadataAlbum_ = &album;
        else
            metadataAlbum_ = nullptr;
        Q_EMIT metadataChanged();
    });
    connect(album.itemActions(), &PhotosItemActions::sheetsChanged, this, [this, &album] {
        // Compares addresses only, so changes in screens other than the noted one raise no signal.
        if (metadataAlbum_ == &album) Q_EMIT metadataChanged();
    });
    connect(&album, &QObject::destroyed, this, [this] {
        // The QPointer is already null; the sheet's item goes with its screen.
        Q_EMIT metadataChanged();
    });
}

void CollectionsRootModel::setCanShowMetadata(bool can) {
    // Kept for screens made later; adoptAlbumScreen passes it on to them.
    canShowMetadata_ = can;
    for (const auto& album : std::as_const(albumScreens_)) {
        if (album) album->itemActions()->setCanShowMetadata(can);
    }
}

QVariant CollectionsRootModel::metadataShareItem() const {
    return metadataAlbum_ ? metadataAlbum_->itemActions()->metadataShareItem() : QVariant();
}

void CollectionsRootModel::dismissMetadata() {
    // metadataAlbum_ is not cleared here: the presentationChanged handler in adoptAlbumScreen does
    // that when the album reports its sheet hidden.
    if (metadataAlbum_) metadataAlbum_->setShowingContextMetadata(false);
}

// Returns null when the key names no personal album on the path. The title is looked up now and
// may be empty if the album is not in the bootstrap.
PersonalAlbumModel* CollectionsRootModel::makePersonalAlbum(const QString& routeKey, QObject* owner) {
    const auto route = pathRoute(routeKey, CollectionRoute::Kind::personalAlbum);
    if (!route) return nullptr;
    auto* album = new PersonalAlbumModel(share_, restoration_, presenter_, route->id, title(*route), owner);
    adoptAlbumScreen(*album);
    return album;
}

SharedAlbumModel* CollectionsRootModel::makeSharedAlbum(const QString& routeKey, QObject* owner) {
    const auto route = pathRoute(routeKey, CollectionRoute::Kind::sharedAlbum);
    if (!route) return nullptr;
    const auto spaces = CollectionsListContent::albumSpaces(share_.spaces());
    const auto space = std::find_if(spaces.begin(), spaces.end(),
                                    [&](const ZorvaneShareSpace& listed) { return listed.id == route->id; });
    // The path can still name a space that is no longer listed; there is no screen for it then.
    if (space == spaces.end()) return nullptr;
    auto* album = new SharedAlbumModel(share_, restoration_, presenter_, *space, owner);
    adoptAlbumScreen(*album);
    return album;
}

void CollectionsRootModel::setScenePhase(ScenePhase phase) {
    if (phase == scenePhase_) return;
    scenePhase_ = phase;
    Q_EMIT scenePhaseChanged();
}

void CollectionsRootModel::openPinned(int row) {
    // pinnedShown_ is stored by updateAlbums together with the rows of pinned_, so the same index
    // means the same tile.
    if (row < 0 || row >= int(pinnedShown_.size())) return;
    switch (pinnedShown_[std::size_t(row)]) {
    case PinnedDestination::links:
        push(CollectionRoute::links());
        break;
    case PinnedDestination::personal:
        // Opens one album, the pinned one, rather than a page of albums; if there is none, the
        // click does nothing.
        if (auto album = CollectionsListContent::pinnedPersonalAlbum(state_.bootstrap)) {
            push(CollectionRoute::personalAlbum(album->id));
        }
        break;
    case PinnedDestination::recent:
        push(CollectionRoute::recent());
        break;
    case PinnedDestination::map:
        push(CollectionRoute::map());
        break;
    }
}

// ---- The list ----

double CollectionsRootModel::tileSide(double width) const { return CollectionsListContent::tileSide(width); }

void CollectionsRootModel::indexNow() {
    // Each click asks again; neither success nor failure is shown, and the people are not reloaded.
    share_.reindexPeople([](std::exception_ptr) {});
}

PeopleModel* CollectionsRootModel::openPeopleModel() {
    // Made once and kept as a child of the page; each opening gives it the people held in state_
    // at that time.
    if (!peopleModel_) peopleModel_ = new PeopleModel(share_, restoration_, this);
    peopleModel_->setResponse(state_.people);
    return peopleModel_;
}

CollectionsRootModel::PeopleState CollectionsRootModel::peopleState() const {
    switch (CollectionsListContent::peopleState(state_.people)) {
    case CollectionsListContent::PeopleState::recognitionOff:
        return PeopleState::RecognitionOff;
    case CollectionsListContent::PeopleState::noPeople:
        return PeopleState::NoPeople;
    case CollectionsListContent::PeopleState::noPeopleIndexable:
        return PeopleState::NoPeopleIndexable;
    case CollectionsListContent::PeopleState::people:
        return PeopleState::People;
    }
    return PeopleState::RecognitionOff;
}

void CollectionsRootModel::setPinnedExpanded(bool expanded) {
    // The exchange stores the new value and returns the old one, so the signal goes out only on a
    // real change. The two setters below work alike.
    if (std::exchange(state_.pinnedExpanded, expanded) != expanded) Q_EMIT sectionsChanged();
}

void CollectionsRootModel::setAlbumsExpanded(bool expanded) {
    if (std::exchange(state_.albumsExpanded, expanded) != expanded) Q_EMIT sectionsChanged();
}

void CollectionsRootModel::setPeopleExpanded(bool expanded) {
    if (std::exchange(state_.peopleExpanded, expanded) != expanded) Q_EMIT sectionsChanged();
}

// An album that is not in the bootstrap, or a space that is not among the candidates, has an empty
// title. updateAlbums emits pathChanged so that the title is asked for again.
std::string CollectionsRootModel::title(const CollectionRoute& route) const {
    switch (route.kind) {
    case CollectionRoute::Kind::personalAlbum:
        if (state_.bootstrap) {
            for (const auto& album : state_.bootstrap->personalAlbums) {
                if (album.id == route.id) return album.name;
            }
        }
        return {};
    case CollectionRoute::Kind::sharedAlbum:
        for (const auto& space : sharedAlbumCandidates(share_.spaces())) {
            if (space.id == route.id) return space.name;
        }
        return {};
    case CollectionRoute::Kind::recent:
        return "Recently Uploaded";
    case CollectionRoute::Kind::links:
        return "Created Links";
    case CollectionRoute::Kind::map:
        return "Map";
    case CollectionRoute::Kind::people:
        return "People";
    }
    return {};
}

QStringList CollectionsRootModel::pathKeys() const {
    QStringList keys;
    for (const auto& route : state_.collectionPath) keys.append(QString::fromStdString(routeKey(route)));
    return keys;
}

// Same order and length as pathKeys, so one index describes the same page in both.
QStringList CollectionsRootModel::pathTitles() const {
    QStringList titles;
    for (const auto& route : state_.collectionPath) titles.append(QString::fromStdString(title(route)));
    return titles;
}

// ---- The "New Personal Album" dialog ----

void CollectionsRootModel::beginCreateAlbum() {
    // Both setters run while the dialog is normally hidden, so the draft is written once, on
    // showing, with an empty name.
    setCreateAlbumError(std::nullopt);
    setNewAlbumName(std::string());
    setShowingCreateAlbum(true);
}

void CollectionsRootModel::cancelCreateAlbum() {
    // The dialog still shows at this point, so emptying a typed name writes the draft at once;
    // hiding the dialog then writes it as closed.
    setNewAlbumName(std::string());
    setShowingCreateAlbum(false);
}

bool CollectionsRootModel::canCreateAlbum() const {
    // The same test that createAlbum applies, so the button and the action agree on which names
    // will do.
    return CollectionsAlbumDraft::nameToCreate(state_.newAlbumName).has_value();
}

void CollectionsRootModel::createAlbum() {
    const auto name = CollectionsAlbumDraft::nameToCreate(state_.newAlbumName);
    if (!name) return;
    // Hidden before the answer is in. The typed name stays in state_ until the creation succeeds,
    // so a failure can bring the dialog back with it.
    setShowingCreateAlbum(false);
    QPointer<CollectionsRootModel> self(this);
    const std::uint64_t generation = share_.accountGeneration();
    share_.createPersonalAlbum(*name, [self, generation](ShareResult<ZorvanePersonalAlbum> result) {
        if (!self || !self->isAccountCurrent(generation)) return;
        if (!result.error) {
            self->setNewAlbumName(std::string());
            self->setCreateAlbumError(std::nullopt);
            self->load();
            return;
        }
        // A cancelled request leaves the dialog closed and shows no error.
        if (isCancellationError(result.error)) return;
        // The dialog comes back with what was typed and why it failed; an album the server may
        // have made is shown first, so that trying again is a choice made knowingly.
        self->setCreateAlbumError(shareErrorText(result.error));
        if (isOutcomeUnknown(result.error) && self->share_.isConnected()) {
            // Set before load(), which may end at once. If a load is already running, its finish
            // picks up the flag.
            self->reopenCreateAfterLoad_ = true;
            if (!self->state_.loading) self->load();
            return;
        }
        self->setShowingCreateAlbum(true);
    });
}

void CollectionsRootModel::setShowingCreateAlbum(bool showing) {
    if (showing == state_.showingCreateAlbum) return;
    state_.showingCreateAlbum = showing;
    Q_EMIT createAlbumChanged();
    // Written on hiding as well as on showing, so the snapshot also learns that the dialog was
    // closed.
    writeSnapshot([this](SceneSnapshot& snapshot) {
        CollectionsAlbumDraft::write(snapshot.drafts, state_.showingCreateAlbum, state_.newAlbumName);
    });
}

void CollectionsRootModel::setNewAlbumName(std::string name) {
    if (name == state_.newAlbumName) return;
    state_.newAlbumName = std::move(name);
    Q_EMIT createAlbumChanged();
    // While the dialog is hidden the name is no draft to keep; setShowingCreateAlbum writes it
    // when the dialog opens.
    if (!state_.showingCreateAlbum) return;
    writeSnapshot([this](SceneSnapshot& snapshot) {
        CollectionsAlbumDraft::write(snapshot.drafts, true, state_.newAlbumName);
    });
}

void CollectionsRootModel::setCreateAlbumError(std::optional<std::string> text) {
    if (text == state_.createAlbumError) return;
    state_.createAlbumError = std::move(text);
    Q_EMIT createAlbumChanged();
}

QString CollectionsRootModel::createAlbumErrorText() const {
    return state_.createAlbumError ? QString::fromStdString(*state_.createAlbumError) : QString();
}

// ---- State ----

void CollectionsRootModel::updateAlbums() {
    // Returns a copy of the item, so a row does not depend on the map, which a later run replaces.
    const auto coverOf = [](const std::map<std::string, ZorvaneShareItem>& covers, const std::string& id) {
        const auto found = covers.find(id);
        return found == covers.end() ? std::nullopt : std::optional(found->second);
    };
    const auto previewOf = [](const std::optional<ZorvaneShareItem>& item) {
        return item ? item->previewURL : std::nullopt;
    };
    std::vector<CollectionsAlbumListModel::Row> rows;
    if (state_.bootstrap) {
        for (const auto& album : state_.bootstrap->personalAlbums) {
            auto cover = coverOf(state_.personalAlbumCovers, album.id);
            // Taken before the next line moves the cover into the row.
            auto url = previewOf(cover);
            // The values follow the order of Row's fields: id, title, personal, symbol, cover,
            // url. The tile kind is left at Square.
            rows.push_back({album.id, album.name, true, "person.crop.rectangle.stack", std::move(cover), std::move(url)});
        }
    }
    // The shared albums follow the sharing model's spaces, as the list reads them.
    for (const auto& space : CollectionsListContent::albumSpaces(share_.spaces())) {
        auto cover = coverOf(share_.spaceCoverItems(), space.id);
        auto url = previewOf(cover);
        rows.push_back({space.id, space.name, false, "rectangle.stack", std::move(cover), std::move(url)});
    }
    albums_.setRows(std::move(rows));

    std::vector<CollectionsAlbumListModel::Row> pinned;
    // Kept for openPinned, which turns a clicked row back into its destination.
    pinnedShown_ = CollectionsListContent::pinnedDestinations(state_);
    for (const PinnedDestination destination : pinnedShown_) {
        std::string name = CollectionsListContent::pinnedDestinationName(destination);
        switch (destination) {
        case PinnedDestination::links:
            // front() needs at least one link, so pinnedDestinations must list this tile only
            // while state_.links has entries.
            pinned.push_back({std::move(name), "Created Links", false, "link", std::nullopt,
                              state_.links.front().previewURL});
            break;
        case PinnedDestination::personal: {
            // Dereferenced without a test: this tile may be listed only when there is a pinned
            // personal album.
            auto cover = coverOf(state_.personalAlbumCovers,
                                 CollectionsListContent::pinnedPersonalAlbum(state_.bootstrap)->id);
            auto url = previewOf(cover);
            pinned.push_back({std::move(name), "Personal Albums", true, "person.crop.rectangle.stack", std::move(cover),
                              std::move(url)});
            break;
        }
        case PinnedDestination::recent:
            // Relies in the same way on state_.recent not being empty; its first item serves as
            // both cover and preview.
            pinned.push_back({std::move(name), "Recently Uploaded", false, "clock.arrow.circlepath",
                              state_.recent.front(), state_.recent.front().previewURL});
            break;
        case PinnedDestination::map:
            // Has no symbol, cover or URL, because the Map kind makes the tile draw the map
            // itself.
            pinned.push_back({std::move(name), "Map", false, {}, std::nullopt, std::nullopt,
                              CollectionsAlbumListModel::TileKind::Map});
            break;
        }
    }
    pinned_.setRows(std::move(pinned));
    peopleStrip_.setPeople(CollectionsListContent::stripPeople(state_.people));
    // A space's name is its page's title.
    if (!state_.collectionPath.empty()) Q_EMIT pathChanged();
}

void CollectionsRootModel::setLoading(bool loading) {
    // Told even when the flag is unchanged, so the sign's wait ends whatever state_ already says.
    // The sign appears only after loadingSignDelay, which keeps short loads from flashing it.
    loadingSign_.setWaiting(loading);
    if (loading == state_.loading) return;
    state_.loading = loading;
    Q_EMIT loadingChanged();
}

void CollectionsRootModel::setLoadError(std::optional<std::string> text) {
    if (text == loadError_) return;
    loadError_ = std::move(text);
    Q_EMIT loadErrorChanged();
}

void CollectionsRootModel::writeSnapshot(const std::function<void(SceneSnapshot&)>& mutation) {
    // A retired page may still change its state, but must no longer write over what the window
    // keeps.
    if (retired_) return;
    // Passes the account's id along with the change, so the update is tied to the account signed
    // in now.
    restoration_.restoration().update(share_.authenticatedAccountID(), mutation);
}

}  // namespace kestrune

#include "moc_CollectionsRootModel.cpp"
