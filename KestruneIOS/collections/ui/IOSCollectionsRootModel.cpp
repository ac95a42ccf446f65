/*
 * Runs the Collections page: it loads the account's library, feeds the list models, and keeps the
 * navigation path, the album dialog and the settings sheet. A load sends five requests together,
 * and only when all have answered does the result go into state_, from which the row models are
 * rebuilt and the saved path and draft restored; covers and map clusters follow. Late answers are
 * told apart by the identity of the current load or cover run and by the account generation.
 * Setters compare first, then store, signal and, for the path and the draft, write the window's
 * snapshot.
 */
#include "collections/ui/IOSCollectionsRootModel.hpp"

#include "collections/IOSCollectionsAlbumDraft.hpp"
#include "collections/IOSCollectionsListContent.hpp"
#include "collections/IOSCollectionsLoad.hpp"
#include "collections/IOSCollectionsPathRestoration.hpp"
#include "collections/IOSLibraryMapClusterCheck.hpp"
#include "collections/IOSPersonalAlbumCoverLoad.hpp"
#include "photos/IOSLibrarySharedAlbums.hpp"
#include "photos/ui/QtDelayedStepScheduler.hpp"
#include "platform/concurrency/CancellationError.hpp"
#include "share-model/ShareModelRules.hpp"
#include "share-wire/ZorvaneShareError.hpp"

#include <QPointer>
#include <QQmlEngine>

#include <algorithm>

namespace kestrune {

namespace {

// An exception_ptr shows its type only when rethrown, so the check throws and catches. The pointer
// must not be null; the one caller has already tested result.error.
bool isOutcomeUnknown(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ZorvaneShareError& failure) {
        return failure.kind() == ZorvaneShareError::Kind::outcomeUnknown;
    } catch (...) {
        return false;
    }
}

// Gives a route as text, which pathKeys() hands out and pathRoute() matches again. Only album
// kinds carry an id: a personal album with id "a1" becomes "personalAlbum:a1", while the map is
// just "map".
std::string routeKey(const IOSCollectionRoute& route) {
    switch (route.kind) {
    case IOSCollectionRoute::Kind::personalAlbum:
        return "personalAlbum:" + route.id;
    case IOSCollectionRoute::Kind::sharedAlbum:
        return "sharedAlbum:" + route.id;
    case IOSCollectionRoute::Kind::recent:
        return "recent";
    case IOSCollectionRoute::Kind::links:
        return "links";
    case IOSCollectionRoute::Kind::map:
        return "map";
    case IOSCollectionRoute::Kind::people:
        return "people";
    }
    return {};
}

}  // namespace

// Without a scheduler from the caller the page makes its own, and steps_ then refers to it, so
// ownSteps_ has to be initialised first. The connection flag and the snapshot path start from the
// present values, so the first signal is measured against them and not against a default.
IOSCollectionsRootModel::IOSCollectionsRootModel(IOSShareViewModel& share, IOSSceneRestorationModel& restoration,
                                                 IOSImmersivePresenting& presenter, DelayedStepScheduler* steps,
                                                 QObject* parent)
    : QObject(parent),
      share_(share),
      restoration_(restoration),
      presenter_(presenter),
      ownSteps_(steps ? nullptr : std::make_unique<QtDelayedStepScheduler>()),
      steps_(steps ? *steps : *ownSteps_),
      albums_(this),
      recentList_("Recently Uploaded", "recent", share, restoration, presenter, this),
      links_(this),
      pinned_(this),
      peopleStrip_(this),
      wasConnected_(share.isConnected()),
      seenSnapshotPath_(restoration.restoration().snapshot().collectionPath) {
    connect(&share_, &IOSShareViewModel::isConnectedChanged, this, &IOSCollectionsRootModel::connectionChanged);
    connect(&share_, &IOSShareViewModel::spacesChanged, this, &IOSCollectionsRootModel::updateAlbums);
    connect(&share_, &IOSShareViewModel::spaceCoverItemsChanged, this, &IOSCollectionsRootModel::updateAlbums);
    // The page listens to its own signals here, so whoever stores covers or clusters only has to
    // emit and the rows follow.
    connect(this, &IOSCollectionsRootModel::coversChanged, this, &IOSCollectionsRootModel::updateAlbums);
    connect(this, &IOSCollectionsRootModel::mapClustersChanged, this, &IOSCollectionsRootModel::updateAlbums);
    connect(&restoration_, &IOSSceneRestorationModel::snapshotChanged, this, &IOSCollectionsRootModel::snapshotChanged);
    connect(this, &IOSCollectionsRootModel::libraryChanged, this, &IOSCollectionsRootModel::updateLists);
    // After connectionChanged, which has closed the sheet in the state.
    connect(&share_, &IOSShareViewModel::isConnectedChanged, this, [this] {
        if (!share_.isConnected()) closeSettings();
    });
}

// Runs on libraryChanged, so state_ must be up to date before that signal goes out: finish() emits
// it after storing a load, connectionChanged() after dropping the old state.
void IOSCollectionsRootModel::updateLists() {
    recentList_.setItems(state_.recent);
    links_.setLinks(state_.links);
}

// ---- The Settings sheet ----

void IOSCollectionsRootModel::openSettings() {
    // A second call while the sheet is open must not get through: it would overwrite settings_ and
    // lose track of the first model.
    if (retired_ || state_.showingSettings) return;
    state_.showingSettings = true;
    std::optional<ZorvaneLibraryPreferences> preferences;
    // Before the first complete load there is no bootstrap, and the sheet starts without
    // preferences.
    if (state_.bootstrap) preferences = state_.bootstrap->preferences;
    QPointer<IOSCollectionsRootModel> self(this);
    settings_ = new IOSLibrarySettingsModel(share_, preferences, [self] {
        // What the server now keeps shows in the list.
        if (self) self->load();
    }, this);
    connect(settings_, &IOSLibrarySettingsModel::closeRequested, this, &IOSCollectionsRootModel::closeSettings);
    Q_EMIT settingsChanged();
}

// Can be called again without harm: once settings_ is null only the flag is written.
void IOSCollectionsRootModel::closeSettings() {
    state_.showingSettings = false;
    if (!settings_) return;
    IOSLibrarySettingsModel* closing = std::exchange(settings_, nullptr);
    // A model that stays alive for its save could otherwise still ask to close, and would close a
    // sheet opened after it.
    disconnect(closing, &IOSLibrarySettingsModel::closeRequested, this, &IOSCollectionsRootModel::closeSettings);
    // The sheet goes first; a save still under way ends before the model, with its change callback.
    Q_EMIT settingsChanged();
    if (closing->saving()) {
        connect(closing, &IOSLibrarySettingsModel::savesEnded, closing, &QObject::deleteLater);
    } else {
        // The call may come from the model's own closeRequested signal, so deleting it at once
        // would destroy the sender while it is still emitting.
        closing->deleteLater();
    }
}

IOSCollectionsRootModel::~IOSCollectionsRootModel() = default;

// ---- Loading ----

void IOSCollectionsRootModel::appear() {
    if (appeared_) return;
    appeared_ = true;
    if (share_.isConnected()) load();
}

// Ends the page's work before the object itself goes. With load_ and covers_ empty their late
// answers fail the identity check, and retired_ stops new loads, map answers and snapshot writes.
void IOSCollectionsRootModel::retire() {
    retired_ = true;
    load_.reset();
    covers_.reset();
    reopenCreateAfterLoad_ = false;
    setLoading(false);
    for (const auto& map : mapModels_) {
        if (map) map->retire();
    }
}

// The generation is the one noted when the request went out. An answer asked for under generation
// 3 is refused once the share model stands at 4, even if it is connected again.
bool IOSCollectionsRootModel::isAccountCurrent(std::uint64_t generation) const {
    return !retired_ && share_.isConnected() && share_.accountGeneration() == generation;
}

void IOSCollectionsRootModel::load() {
    // One load at a time: a call made during a load is dropped, not queued.
    if (retired_ || !share_.isConnected() || state_.loading) return;
    auto load = std::make_shared<IOSCollectionsLoad>(++loadNumber_, share_.accountGeneration());
    // The pointer itself is the token that the answers compare with, so it is stored before the
    // first request goes out.
    load_ = load;
    setLoading(true);

    // All five at once. Every answer checks that the page still exists and that its load is still
    // the current one: an identity change destroys the page, and a late answer reaches nothing.
    QPointer<IOSCollectionsRootModel> self(this);
    auto current = [self, load] { return self && self->load_ == load; };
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

// Every answer passes through here, and the load is finished at the first one that leaves it
// complete or failed. finish() empties load_, so no later answer gets this far.
void IOSCollectionsRootModel::step(const std::shared_ptr<IOSCollectionsLoad>& load) {
    if (load->outcome() == IOSCollectionsLoad::Outcome::pending) return;
    finish(load);
}

void IOSCollectionsRootModel::finish(const std::shared_ptr<IOSCollectionsLoad>& load) {
    // The first failure ends the load; the answers still to come are dropped.
    load_.reset();
    const std::uint64_t generation = load->generation();
    if (isAccountCurrent(generation)) {
        if (load->outcome() == IOSCollectionsLoad::Outcome::complete) {
            // The order matters: the rows, the lists and the path check all read state_, so the
            // result is stored first. updateAlbums() is called by itself because libraryChanged
            // reaches only updateLists().
            load->storeInto(state_);
            setLoadError(std::nullopt);
            updateAlbums();
            Q_EMIT libraryChanged();
            restoreAfterLoad();
            share_.refresh();
            // Covers and map clusters are asked for once the library is in place, so the list can
            // show without them and their failure does not fail the load.
            if (state_.bootstrap) loadCovers(state_.bootstrap->personalAlbums, generation);
            loadMapClusters(generation);
        } else if (auto line = IOSCollectionsLoad::failureLine(load->error(), state_.bootstrap.has_value())) {
            // When failureLine() gives no text, an error line already shown stays as it was.
            setLoadError(std::move(line));
        }
    }
    // A load that ended for another account leaves the flag to the connection's handler and the
    // page that the new account gets.
    if (share_.accountGeneration() != generation) return;
    setLoading(false);
    // Set by createAlbum() when the server's answer left the outcome open. The exchange makes the
    // dialog come back once, after a failed load as well as after a complete one.
    if (std::exchange(reopenCreateAfterLoad_, false)) setShowingCreateAlbum(true);
}

void IOSCollectionsRootModel::restoreAfterLoad() {
    // The first complete load takes the path from the window's snapshot. Later loads check the
    // path the page already holds, so that the user's moves since then are not undone.
    restorePath(state_.didRestorePath ? state_.collectionPath : restoration_.restoration().snapshot().collectionPath);
    if (state_.didRestoreDrafts) return;
    // The draft is read once per restored state; without the flag each reload would put the saved
    // name over what the user has typed since.
    state_.didRestoreDrafts = true;
    if (auto name = IOSCollectionsAlbumDraft::restoredName(restoration_.restoration().snapshot().drafts)) {
        // The name goes in before the dialog shows. While it is hidden setNewAlbumName() writes no
        // snapshot, so the draft is saved once, with its name, when the dialog opens.
        setNewAlbumName(std::move(*name));
        setShowingCreateAlbum(true);
    }
}

// Checks a path against the loaded albums, spaces and people, then makes the checked version both
// the page's path and the snapshot's.
void IOSCollectionsRootModel::restorePath(const std::vector<IOSCollectionRoute>& path) {
    auto validated = IOSCollectionsPathRestoration::validated(path, state_.bootstrap, share_.spaces(),
                                                              state_.people.enabled);
    // Without a verdict nothing changes, and didRestorePath stays as it was.
    if (!validated) return;
    if (state_.collectionPath != *validated) {
        state_.collectionPath = *validated;
        Q_EMIT pathChanged();
    }
    // From here on moves are saved and changes to the snapshot are followed; setCollectionPath()
    // and snapshotChanged() both wait for this flag.
    state_.didRestorePath = true;
    writeSnapshot([&](IOSSceneSnapshot& snapshot) { snapshot.collectionPath = *validated; });
}

// Follows changes to the saved path, including the page's own writes. Remembering the last path
// seen stops the echo: restorePath() writes the snapshot again, and if that signals with an
// unchanged path, the comparison ends it.
void IOSCollectionsRootModel::snapshotChanged() {
    const auto& path = restoration_.restoration().snapshot().collectionPath;
    if (path == seenSnapshotPath_) return;
    seenSnapshotPath_ = path;
    // Passes a copy, since restorePath() writes to the very snapshot that path may refer to.
    if (state_.didRestorePath) restorePath(std::vector<IOSCollectionRoute>(path));
}

// Acts only on a real change of the connection; a signal that repeats the same value is ignored. A
// new connection loads only if the page has already appeared, otherwise appear() does it.
void IOSCollectionsRootModel::connectionChanged() {
    const bool connected = share_.isConnected();
    if (connected == wasConnected_) return;
    wasConnected_ = connected;
    if (connected) {
        if (appeared_) load();
        return;
    }
    // Answers still on their way compare themselves with these pointers, so emptying them is what
    // drops the answers.
    load_.reset();
    covers_.reset();
    reopenCreateAfterLoad_ = false;
    // Read before connectionLost() changes the state, or the dialog's signal could not tell
    // whether it had been open.
    const bool wasShowing = state_.showingCreateAlbum;
    state_.connectionLost();
    updateAlbums();
    setLoadError(std::nullopt);
    Q_EMIT libraryChanged();
    // The state was replaced in one step and not through the setters, so these signals go out
    // without a comparison.
    Q_EMIT coversChanged();
    Q_EMIT mapClustersChanged();
    Q_EMIT loadingChanged();
    if (wasShowing) Q_EMIT createAlbumChanged();
}

// Starts a chain that fetches one album at a time: nextCover() sends a request and its answer
// calls nextCover() again, until the run has no album left.
void IOSCollectionsRootModel::loadCovers(std::vector<ZorvanePersonalAlbum> albums, std::uint64_t generation) {
    // One run at a time: a newer load's run replaces this one.
    covers_ = std::make_shared<IOSPersonalAlbumCoverLoad>(std::move(albums), generation);
    nextCover(covers_);
}

void IOSCollectionsRootModel::nextCover(std::shared_ptr<IOSPersonalAlbumCoverLoad> run) {
    // Held by value: the run may be the member that ending it resets.
    if (covers_ != run) return;
    // A lost connection ends the run just as running out of albums does; result() is then told the
    // connection and generation and decides whether there are covers to keep.
    const auto albumID = share_.isConnected() ? run->next() : std::nullopt;
    if (!albumID) {
        covers_.reset();
        if (auto covers = run->result(share_.isConnected(), share_.accountGeneration())) {
            // The covers are replaced together at the end of the run, so the rows are rebuilt once
            // and not after each album.
            state_.personalAlbumCovers = std::move(*covers);
            Q_EMIT coversChanged();
        }
        return;
    }
    QPointer<IOSCollectionsRootModel> self(this);
    share_.loadPersonalAlbumItems(*albumID, [self, run](ShareResult<std::vector<ZorvaneShareItem>> result) {
        if (!self || self->covers_ != run) return;
        if (result.error) {
            // A failed album is noted and the chain goes on to the next; only an answer that
            // arrived() refuses ends the run, and then no covers are stored.
            run->failed();
        } else if (!run->arrived(*result.value, self->share_.isConnected(), self->share_.accountGeneration())) {
            self->covers_.reset();
            return;
        }
        self->nextCover(run);
    });
}

void IOSCollectionsRootModel::loadMapClusters(std::uint64_t generation) {
    QPointer<IOSCollectionsRootModel> self(this);
    // Asks for the whole world at once. The answer is checked by account generation alone, because
    // finish() has already emptied load_ and there is no load left to compare with.
    share_.loadLibraryMap(worldNorth, worldSouth, worldEast, worldWest, worldZoom,
                          [self, generation](ShareResult<std::vector<ZorvaneLibraryMapCluster>> result) {
                              // A failure keeps the clusters shown.
                              if (!self || result.error || !self->isAccountCurrent(generation)) return;
                              self->state_.mapClusters = validMapClusters(std::move(*result.value));
                              Q_EMIT self->mapClustersChanged();
                          });
}

// ---- Navigation ----

void IOSCollectionsRootModel::setCollectionPath(std::vector<IOSCollectionRoute> path) {
    if (path == state_.collectionPath) return;
    state_.collectionPath = std::move(path);
    Q_EMIT pathChanged();
    // Before the first load succeeded, moves are not the window's to keep.
    if (state_.didRestorePath) {
        writeSnapshot([this](IOSSceneSnapshot& snapshot) { snapshot.collectionPath = state_.collectionPath; });
    }
}

void IOSCollectionsRootModel::push(IOSCollectionRoute route) {
    // Works on a copy: setCollectionPath() compares the new path with the stored one, and a change
    // made in place would look like no change and send no signal.
    auto path = state_.collectionPath;
    path.push_back(std::move(route));
    setCollectionPath(std::move(path));
}

// The row is an index into the combined list, where personal albums come first. With two personal
// and three shared albums, row 2 is the first shared one and opens a shared route.
void IOSCollectionsRootModel::openAlbum(int row) {
    const auto& rows = albums_.rows();
    if (row < 0 || row >= int(rows.size())) return;
    const auto& album = rows[std::size_t(row)];
    push(album.personal ? IOSCollectionRoute::personalAlbum(album.albumID)
                        : IOSCollectionRoute::sharedAlbum(album.albumID));
}

void IOSCollectionsRootModel::goBack() {
    // An empty path is the list itself, with nothing to go back to, and pop_back() on an empty
    // vector is undefined.
    if (state_.collectionPath.empty()) return;
    auto path = state_.collectionPath;
    path.pop_back();
    setCollectionPath(std::move(path));
}

IOSLibraryMapModel* IOSCollectionsRootModel::makeMapModel(QObject* owner) {
    auto* map = new IOSLibraryMapModel(share_, restoration_, presenter_, steps_, owner);
    // QML may otherwise take ownership of a parentless object returned to it and collect it while
    // C++ still uses it.
    QQmlEngine::setObjectOwnership(map, QQmlEngine::CppOwnership);
    // retire() reaches only the maps that exist when it runs, so one made afterwards is retired
    // here.
    if (retired_) map->retire();
    // Clears the entries of maps already destroyed, so the list does not grow with every visit.
    mapModels_.removeAll(nullptr);
    mapModels_.append(map);
    return map;
}

// ---- Screens ----

std::optional<IOSCollectionRoute> IOSCollectionsRootModel::pathRoute(const QString& routeKey,
                                                                    IOSCollectionRoute::Kind kind) const {
    // Looks among the routes now on the path, so a key kept from a page already left finds
    // nothing. The first match counts.
    const auto route = std::find_if(state_.collectionPath.begin(), state_.collectionPath.end(),
                                    [&](const IOSCollectionRoute& listed) {
                                        // The parameter hides the function of the same name, hence
                                        // the qualified call.
                                        return QString::fromStdString(kestrune::routeKey(listed)) == routeKey;
                                    });
    // The key "links" asked for as a personal album is found but refused, because its kind
    // differs.
    if (route == state_.collectionPath.end() || route->kind != kind) return std::nullopt;
    return *route;
}

void IOSCollectionsRootModel::adoptAlbumScreen(IOSAlbumGridModel& album) {
    // The page owns it, not the script that asked.
    QQmlEngine::setObjectOwnership(&album, QQmlEngine::CppOwnership);
    // The screen gets the present phase at once; the connection below only brings later changes.
    album.setScenePhase(scenePhase_);
    connect(this, &IOSCollectionsRootModel::scenePhaseChanged, &album,
            [this, &album] { album.setScenePhase(scenePhase_); });
    album.setMetadataSheet(metadataSheet_);
    albumScreens_.removeAll(nullptr);
    albumScreens_.append(&album);
    // Only one album screen is on top, so the last to show its sheet is the one it shows for.
    connect(&album, &IOSAlbumGridModel::presentationChanged, this, [this, &album] {
        // Returns when nothing changes for this album. If A shows its sheet and B reports that it
        // shows none, both sides are false for B, so B cannot clear A's entry.
        if (album.isShowingContextMetadata() == (metadataAlbum_ == &album)) return;
        if (album.isShowingContextMetadata())
            metadataAlbum_ = &album;
        else
            metadataAlbum_ = nullptr;
        Q_EMIT metadataChanged();
    });
    // Only the album whose sheet is up passes changes of its item on; the others stay silent.
    connect(album.itemActions(), &IOSPhotosItemActions::sheetsChanged, this, [this, &album] {
        if (metadataAlbum_ == &album) Q_EMIT metadataChanged();
    });
    connect(&album, &QObject::destroyed, this, [this] {
        // The QPointer is already null; the sheet's item goes with its screen.
        Q_EMIT metadataChanged();
    });
}

void IOSCollectionsRootModel::setMetadataSheet(QQmlComponent* sheet) {
    if (sheet == metadataSheet_) return;
    metadataSheet_ = sheet;
    // Screens already open get the new sheet here, later ones from adoptAlbumScreen(). The const
    // view keeps the Qt container from detaching.
    for (const auto& album : std::as_const(albumScreens_)) {
        if (album) album->setMetadataSheet(sheet);
    }
    Q_EMIT metadataChanged();
}

// Without an album showing its sheet this is an invalid QVariant, which QML reads as undefined.
QVariant IOSCollectionsRootModel::metadataShareItem() const {
    return metadataAlbum_ ? metadataAlbum_->itemActions()->metadataShareItem() : QVariant();
}

void IOSCollectionsRootModel::dismissMetadata() {
    // Only asks the album to hide. metadataAlbum_ is cleared by the presentationChanged handler,
    // so that the signal goes out from one place.
    if (metadataAlbum_) metadataAlbum_->setShowingContextMetadata(false);
}

// Returns null when the key is no longer on the path as a personal album. The title is looked up
// now and handed over, and is empty if the loaded albums lack the id.
IOSPersonalAlbumModel* IOSCollectionsRootModel::makePersonalAlbum(const QString& routeKey, QObject* owner) {
    const auto route = pathRoute(routeKey, IOSCollectionRoute::Kind::personalAlbum);
    if (!route) return nullptr;
    auto* album = new IOSPersonalAlbumModel(share_, restoration_, presenter_, route->id, title(*route), owner);
    adoptAlbumScreen(*album);
    return album;
}

IOSSharedAlbumModel* IOSCollectionsRootModel::makeSharedAlbum(const QString& routeKey, QObject* owner) {
    const auto route = pathRoute(routeKey, IOSCollectionRoute::Kind::sharedAlbum);
    if (!route) return nullptr;
    const auto spaces = IOSCollectionsListContent::albumSpaces(share_.spaces());
    const auto space = std::find_if(spaces.begin(), spaces.end(),
                                    [&](const ZorvaneShareSpace& listed) { return listed.id == route->id; });
    // The route may outlast its space. The model is built from the space itself, so without one
    // there is no screen.
    if (space == spaces.end()) return nullptr;
    auto* album = new IOSSharedAlbumModel(share_, restoration_, presenter_, *space, owner);
    adoptAlbumScreen(*album);
    return album;
}

void IOSCollectionsRootModel::setScenePhase(ScenePhase phase) {
    if (phase == scenePhase_) return;
    scenePhase_ = phase;
    Q_EMIT scenePhaseChanged();
}

// Pinned rows carry the destination's name in albumID, not an album's id, so the strings here must
// match those that updateAlbums() writes.
void IOSCollectionsRootModel::openPinned(int row) {
    const auto& rows = pinned_.rows();
    if (row < 0 || row >= int(rows.size())) return;
    const std::string& destination = rows[std::size_t(row)].albumID;
    if (destination == "links") {
        push(IOSCollectionRoute::links());
    } else if (destination == "personal") {
        // Opens the same album whose cover the pinned row shows, since both ask
        // pinnedPersonalAlbum(). If there is none, the tap does nothing.
        if (auto album = IOSCollectionsListContent::pinnedPersonalAlbum(state_.bootstrap)) {
            push(IOSCollectionRoute::personalAlbum(album->id));
        }
    } else if (destination == "recent") {
        push(IOSCollectionRoute::recent());
    } else if (destination == "map") {
        push(IOSCollectionRoute::map());
    }
}

// ---- The list ----

double IOSCollectionsRootModel::tileSide(double width) const { return IOSCollectionsListContent::tileSide(width); }

void IOSCollectionsRootModel::indexNow() {
    // Each click asks again; neither success nor failure is shown, and the people are not reloaded.
    share_.reindexPeople([](std::exception_ptr) {});
}

IOSPeopleModel* IOSCollectionsRootModel::openPeopleModel() {
    // Made at the first opening and kept as a child of the page; each opening hands it the people
    // loaded last.
    if (!peopleModel_) peopleModel_ = new IOSPeopleModel(share_, restoration_, this);
    peopleModel_->setResponse(state_.people);
    return peopleModel_;
}

// Translates the list rules' own enum into the one this class exposes, so a state added there
// needs a case here as well.
IOSCollectionsRootModel::PeopleState IOSCollectionsRootModel::peopleState() const {
    switch (IOSCollectionsListContent::peopleState(state_.people)) {
    case IOSCollectionsListContent::PeopleState::recognitionOff:
        return PeopleState::RecognitionOff;
    case IOSCollectionsListContent::PeopleState::noPeople:
        return PeopleState::NoPeople;
    case IOSCollectionsListContent::PeopleState::noPeopleIndexable:
        return PeopleState::NoPeopleIndexable;
    case IOSCollectionsListContent::PeopleState::people:
        return PeopleState::People;
    }
    return PeopleState::RecognitionOff;
}

void IOSCollectionsRootModel::setPinnedExpanded(bool expanded) {
    // The exchange stores the new value and returns the old one, so setting true over true sends
    // no signal.
    if (std::exchange(state_.pinnedExpanded, expanded) != expanded) Q_EMIT sectionsChanged();
}

void IOSCollectionsRootModel::setAlbumsExpanded(bool expanded) {
    if (std::exchange(state_.albumsExpanded, expanded) != expanded) Q_EMIT sectionsChanged();
}

void IOSCollectionsRootModel::setPeopleExpanded(bool expanded) {
    if (std::exchange(state_.peopleExpanded, expanded) != expanded) Q_EMIT sectionsChanged();
}

// Names are looked up at each call and not kept in the route, so a renamed album shows its new
// name once the data has it. An unknown id gives an empty title.
std::string IOSCollectionsRootModel::title(const IOSCollectionRoute& route) const {
    switch (route.kind) {
    case IOSCollectionRoute::Kind::personalAlbum:
        if (state_.bootstrap) {
            for (const auto& album : state_.bootstrap->personalAlbums) {
                if (album.id == route.id) return album.name;
            }
        }
        return {};
    case IOSCollectionRoute::Kind::sharedAlbum:
        for (const auto& space : sharedAlbumCandidates(share_.spaces())) {
            if (space.id == route.id) return space.name;
        }
        return {};
    case IOSCollectionRoute::Kind::recent:
        return "Recently Uploaded";
    case IOSCollectionRoute::Kind::links:
        return "Created Links";
    case IOSCollectionRoute::Kind::map:
        return "Map";
    case IOSCollectionRoute::Kind::people:
        return "People";
    }
    return {};
}

// Entry i here and entry i of pathTitles() stand for the same route, as both walk the path in
// order.
QStringList IOSCollectionsRootModel::pathKeys() const {
    QStringList keys;
    for (const auto& route : state_.collectionPath) keys.append(QString::fromStdString(routeKey(route)));
    return keys;
}

QStringList IOSCollectionsRootModel::pathTitles() const {
    QStringList titles;
    for (const auto& route : state_.collectionPath) titles.append(QString::fromStdString(title(route)));
    return titles;
}

// ---- The "New Personal Album" dialog ----

void IOSCollectionsRootModel::beginCreateAlbum() {
    // The error and the name are cleared while the dialog is still hidden, so no old text shows
    // when it opens.
    setCreateAlbumError(std::nullopt);
    setNewAlbumName(std::string());
    setShowingCreateAlbum(true);
}

void IOSCollectionsRootModel::cancelCreateAlbum() {
    setNewAlbumName(std::string());
    setShowingCreateAlbum(false);
}

bool IOSCollectionsRootModel::canCreateAlbum() const {
    // Uses the same rule as createAlbum(), so whatever this allows is also accepted there.
    return IOSCollectionsAlbumDraft::nameToCreate(state_.newAlbumName).has_value();
}

void IOSCollectionsRootModel::createAlbum() {
    const auto name = IOSCollectionsAlbumDraft::nameToCreate(state_.newAlbumName);
    if (!name) return;
    // The dialog closes at once but the typed name stays in state_, so that a failure can bring it
    // back.
    setShowingCreateAlbum(false);
    QPointer<IOSCollectionsRootModel> self(this);
    const std::uint64_t generation = share_.accountGeneration();
    share_.createPersonalAlbum(*name, [self, generation](ShareResult<ZorvanePersonalAlbum> result) {
        if (!self || !self->isAccountCurrent(generation)) return;
        if (!result.error) {
            self->setNewAlbumName(std::string());
            self->setCreateAlbumError(std::nullopt);
            self->load();
            return;
        }
        // A cancelled request is no failure to report: the dialog stays closed and no error is
        // set.
        if (isCancellationError(result.error)) return;
        // The dialog comes back with what was typed and why it failed; an album the server may
        // have made is shown first, so that trying again is a choice made knowingly.
        self->setCreateAlbumError(shareErrorText(result.error));
        if (isOutcomeUnknown(result.error) && self->share_.isConnected()) {
            self->reopenCreateAfterLoad_ = true;
            // If a load is already running, its end reopens the dialog; otherwise one is started
            // for that purpose.
            if (!self->state_.loading) self->load();
            return;
        }
        self->setShowingCreateAlbum(true);
    });
}

void IOSCollectionsRootModel::setShowingCreateAlbum(bool showing) {
    if (showing == state_.showingCreateAlbum) return;
    // Stored before the snapshot is written, because the mutation below reads both values from
    // state_.
    state_.showingCreateAlbum = showing;
    Q_EMIT createAlbumChanged();
    writeSnapshot([this](IOSSceneSnapshot& snapshot) {
        IOSCollectionsAlbumDraft::write(snapshot.drafts, state_.showingCreateAlbum, state_.newAlbumName);
    });
}

void IOSCollectionsRootModel::setNewAlbumName(std::string name) {
    if (name == state_.newAlbumName) return;
    state_.newAlbumName = std::move(name);
    Q_EMIT createAlbumChanged();
    // A name changed behind a closed dialog is no draft. After a successful creation, for example,
    // the name is cleared without touching the snapshot.
    if (!state_.showingCreateAlbum) return;
    writeSnapshot([this](IOSSceneSnapshot& snapshot) {
        IOSCollectionsAlbumDraft::write(snapshot.drafts, true, state_.newAlbumName);
    });
}

void IOSCollectionsRootModel::setCreateAlbumError(std::optional<std::string> text) {
    if (text == state_.createAlbumError) return;
    state_.createAlbumError = std::move(text);
    Q_EMIT createAlbumChanged();
}

QString IOSCollectionsRootModel::createAlbumErrorText() const {
    return state_.createAlbumError ? QString::fromStdString(*state_.createAlbumError) : QString();
}

// ---- State ----

void IOSCollectionsRootModel::updateAlbums() {
    const auto coverOf = [](const std::map<std::string, ZorvaneShareItem>& covers, const std::string& id) {
        const auto found = covers.find(id);
        return found == covers.end() ? std::nullopt : std::optional(found->second);
    };
    const auto previewOf = [](const std::optional<ZorvaneShareItem>& item) {
        return item ? item->previewURL : std::nullopt;
    };
    std::vector<IOSCollectionsAlbumListModel::Row> rows;
    if (state_.bootstrap) {
        for (const auto& album : state_.bootstrap->personalAlbums) {
            auto cover = coverOf(state_.personalAlbumCovers, album.id);
            // Taken before the row is built, because the cover is moved into it and must not be
            // read afterwards.
            auto url = previewOf(cover);
            rows.push_back({album.id, album.name, true, "person.crop.rectangle.stack", std::move(cover), std::move(url)});
        }
    }
    // The shared albums follow the sharing model's spaces, as the list reads them.
    for (const auto& space : IOSCollectionsListContent::albumSpaces(share_.spaces())) {
        auto cover = coverOf(share_.spaceCoverItems(), space.id);
        auto url = previewOf(cover);
        rows.push_back({space.id, space.name, false, "rectangle.stack", std::move(cover), std::move(url)});
    }
    albums_.setRows(std::move(rows));

    std::vector<IOSCollectionsAlbumListModel::Row> pinned;
    // The branches below take the first link, the first recent item or the pinned album without a
    // check, so a destination may be listed only when its content exists.
    for (const auto& destination : IOSCollectionsListContent::pinnedDestinations(state_)) {
        if (destination == "links") {
            pinned.push_back({destination, "Created Links", false, "link", std::nullopt, state_.links.front().previewURL});
        } else if (destination == "personal") {
            auto cover = coverOf(state_.personalAlbumCovers,
                                 IOSCollectionsListContent::pinnedPersonalAlbum(state_.bootstrap)->id);
            auto url = previewOf(cover);
            pinned.push_back({destination, "Personal Albums", true, "person.crop.rectangle.stack", std::move(cover),
                              std::move(url)});
        } else if (destination == "recent") {
            pinned.push_back({destination, "Recently Uploaded", false, "clock.arrow.circlepath", state_.recent.front(),
                              state_.recent.front().previewURL});
        } else {
            // Whatever matches no name above is drawn as the map, so a new destination needs a
            // branch of its own here and in openPinned().
            pinned.push_back({destination, "Map", false, {}, std::nullopt, std::nullopt});
        }
    }
    pinned_.setRows(std::move(pinned));
    peopleStrip_.setPeople(IOSCollectionsListContent::stripPeople(state_.people));
    // A space's name is its page's title.
    if (!state_.collectionPath.empty()) Q_EMIT pathChanged();
}

void IOSCollectionsRootModel::setLoading(bool loading) {
    if (loading == state_.loading) return;
    state_.loading = loading;
    Q_EMIT loadingChanged();
}

void IOSCollectionsRootModel::setLoadError(std::optional<std::string> text) {
    if (text == loadError_) return;
    // Kept outside state_, which is why connectionChanged() clears it separately from
    // connectionLost().
    loadError_ = std::move(text);
    Q_EMIT loadErrorChanged();
}

// The page's path and draft writes all pass through here. A retired page writes nothing, so it
// cannot overwrite what its successor keeps, and the update names the signed-in account.
void IOSCollectionsRootModel::writeSnapshot(const std::function<void(IOSSceneSnapshot&)>& mutation) {
    if (retired_) return;
    restoration_.restoration().update(share_.authenticatedAccountID(), mutation);
}

}  // namespace kestrune
