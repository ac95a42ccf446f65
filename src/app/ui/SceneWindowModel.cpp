/*
 * Holds one window's state and decides what it shows: the section, the page models, the sign-in
 * sheet and the Live Photo offered to intents. The share model, workspace, window and scene
 * identifier arrive separately, so each handler checks what it has. An account or presentation
 * change closes the viewer and then replaces both page models. Intent requests wait in a shared
 * mailbox, and consumeIntentRequest runs again at the events that may unblock one. Setters store
 * the new state before they signal, because the handlers read it back from the members.
 */
#include "app/ui/SceneWindowModel.hpp"

#include "share-model/ui/ShareOperationStatus.hpp"
#include "share-model/ui/ShareViewModel.hpp"

#include "app/StartupLog.hpp"
#include "app/ui/LivePhotoEntityConversion.hpp"
#include "platform/settings/UserDefaults.hpp"
#include "share-model/ShareModelRules.hpp"
#include "share-client/ZorvaneShareClient.hpp"
#include "vessa/ui/VessaPageModel.hpp"

#include <QDir>
#include <QTimer>

#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace kestrune {

SceneWindowModel::Section SceneWindowModel::sectionOf(RestorationSection section) {
    switch (section) {
    case RestorationSection::vessa: return Section::Vessa;
    case RestorationSection::photos: return Section::Photos;
    case RestorationSection::collections: return Section::Collections;
    }
    return Section::Photos;  // unreachable: the switch names every section
}

// A value outside the three named sections gives no result, and selectSection then does nothing.
std::optional<RestorationSection> SceneWindowModel::restorationSectionOf(Section section) {
    switch (section) {
    case Section::Vessa: return RestorationSection::vessa;
    case Section::Photos: return RestorationSection::photos;
    case Section::Collections: return RestorationSection::collections;
    }
    return std::nullopt;
}

// Visibility is tested before activity, so a minimised window is in the background even if it
// still reports itself active.
SceneWindowModel::ScenePhase SceneWindowModel::scenePhaseOf(bool windowActive, QWindow::Visibility visibility) {
    if (visibility == QWindow::Hidden || visibility == QWindow::Minimized) return ScenePhase::background;
    return windowActive ? ScenePhase::active : ScenePhase::inactive;
}

// Drops the saved state that would reopen something deeper than the section's own root. It works
// on the snapshot, so it has to run before the presentation revision goes up and the page models
// are rebuilt from it.
void SceneWindowModel::prepareIntentSnapshot(SceneSnapshot& snapshot, RestorationSection section) {
    switch (section) {
    case RestorationSection::photos:
        snapshot.viewedItems.erase("photos");
        break;
    case RestorationSection::collections:
        snapshot.collectionPath.clear();
        snapshot.drafts.erase("album.open");
        break;
    case RestorationSection::vessa:
        break;
    }
}

// A viewer or the sign-in sheet covers the pages, so no page is in front then. In Collections only
// the last route counts: people followed by a personal album gives Album. Without a connection the
// list is in front, whatever path is still stored.
PageKeys::Page SceneWindowModel::frontPageOf(Section section, bool viewerShown, bool signInShown,
                                             bool collectionsConnected,
                                             const std::vector<CollectionRoute>& collectionsPath) {
    if (viewerShown || signInShown) return PageKeys::NoPage;
    switch (section) {
    case Section::Vessa: return PageKeys::Vessa;
    case Section::Photos: return PageKeys::Photos;
    case Section::Collections: break;
    }
    if (!collectionsConnected || collectionsPath.empty()) return PageKeys::CollectionsList;
    switch (collectionsPath.back().kind) {
    case CollectionRoute::Kind::personalAlbum:
    case CollectionRoute::Kind::sharedAlbum: return PageKeys::Album;
    case CollectionRoute::Kind::recent: return PageKeys::RecentUploads;
    case CollectionRoute::Kind::links: return PageKeys::CreatedLinks;
    case CollectionRoute::Kind::map: return PageKeys::Map;
    case CollectionRoute::Kind::people: return PageKeys::People;
    }
    return PageKeys::CollectionsList;  // unreachable: the switch names every route
}

// Null intents or startupLog select the shared objects. The request already in the mailbox counts
// as seen, so requestMayHaveChanged does not treat it as news; it is still taken up, because
// consumeIntentRequest reads the mailbox itself once the scene is bound or the window becomes
// active.
SceneWindowModel::SceneWindowModel(std::optional<std::filesystem::path> restorationDirectory,
                                   KestruneIntentNavigation* intents, StartupLog* startupLog, QObject* parent)
    : QObject(parent),
      restoration_(std::move(restorationDirectory)),
      intents_(intents ? *intents : KestruneIntentNavigation::shared()),
      startupLog_(startupLog ? *startupLog : StartupLog::shared()),
      seenRequest_(intents_.request()) {
    connect(&restoration_, &SceneRestorationModel::sectionChanged, this, &SceneWindowModel::selectedSectionChanged);
    connect(&restoration_, &SceneRestorationModel::sectionChanged, this,
            &SceneWindowModel::publishLivePhotoContext);
    // A navigation request closes the viewer before the pages it opened from are rebuilt.
    connect(&restoration_, &SceneRestorationModel::presentationRevisionChanged, &viewer_,
            &ImmersiveViewerPresenter::reset);
    // Qt runs directly connected slots in the order of their connection, so this has to stay below
    // the viewer's reset: the signal rebuilds the page models at once.
    connect(&restoration_, &SceneRestorationModel::presentationRevisionChanged, this,
            &SceneWindowModel::libraryIdentityChanged);
    connect(this, &SceneWindowModel::libraryIdentityChanged, this, &SceneWindowModel::rebuildPhotosModel);
    connect(this, &SceneWindowModel::libraryIdentityChanged, this, &SceneWindowModel::rebuildCollectionsModel);
    // The mailbox may change on any thread; the news is taken up on this window's thread, after
    // whatever change is running has finished.
    requestObservation_ = intents_.observe([this] {
        QMetaObject::invokeMethod(this, &SceneWindowModel::requestMayHaveChanged, Qt::QueuedConnection);
    });
    connect(&restoration_, &SceneRestorationModel::sectionChanged, this, &SceneWindowModel::updateFrontPage);
    // The window shows the metadata sheets its pages and viewers ask for.
    viewerLayer_.setCanShowMetadata(true);
    connect(&viewerLayer_, &ImmersiveLayerModel::countChanged, this, &SceneWindowModel::updateFrontPage);
    connect(this, &SceneWindowModel::signInSheetChanged, this, &SceneWindowModel::updateFrontPage);
    updateFrontPage();
}

// Works the page out afresh from the current members instead of tracking changes, so a handler may
// call it at any time and in any order. The signal goes out only when the result differs.
void SceneWindowModel::updateFrontPage() {
    const std::vector<CollectionRoute> none;
    const int front =
        frontPageOf(selectedSection(), viewerLayer_.count() > 0, signInSheet_ != nullptr,
                    share_ && share_->isConnected(), collectionsModel_ ? collectionsModel_->collectionPath() : none);
    if (front == frontPage_) return;
    frontPage_ = front;
    Q_EMIT frontPageChanged();
}

SceneWindowModel::~SceneWindowModel() {
    // No call of the observer may start once the model is going.
    requestObservation_.reset();
    // A closed window no longer shows its Live Photo.
    if (!sceneIdentifier_.isEmpty()) livePhotoContext_->clear(sceneIdentifier_.toStdString());
    // Before the presenter and the restoration they use.
    delete std::exchange(photosModel_, nullptr);
    // The page models are children of this object. Left to QObject's destructor, they would be
    // deleted only after this class's members are gone.
    delete std::exchange(retiredPhotosModel_, nullptr);
    delete std::exchange(collectionsModel_, nullptr);
    delete std::exchange(retiredCollectionsModel_, nullptr);
}

// Two generations are alive at most. With identities A, B and C in turn, the change to B retires
// A's model; the change to C deletes A's and retires B's. Does nothing until setShareModel has
// run.
void SceneWindowModel::rebuildPhotosModel() {
    if (!share_) return;
    // Nothing of the last identity's page carries over: a new model, restored from the snapshot.
    // The page built on the last one may outlive this turn of the event loop, so that model stays,
    // deaf to the account and the viewer, until the next rebuild.
    delete std::exchange(retiredPhotosModel_, photosModel_);
    // Until the new model is assigned below, photosModel_ and retiredPhotosModel_ point to the
    // same object. Cutting these connections keeps the old model from reacting to the share model
    // and the presenter, and from opening a sign-in sheet.
    if (retiredPhotosModel_) {
        disconnect(share_, nullptr, retiredPhotosModel_, nullptr);
        disconnect(&presenter_, nullptr, retiredPhotosModel_, nullptr);
        disconnect(retiredPhotosModel_, nullptr, this, nullptr);
    }
    photosModel_ = new PhotosRootModel(*share_, restoration_, presenter_, UserDefaults::standard(), nullptr, this);
    photosModel_->itemActions()->setCanShowMetadata(true);
    connect(photosModel_, &PhotosRootModel::signInRequested, this, &SceneWindowModel::presentSignIn);
    photosModel_->setScenePhase(scenePhase_);
    Q_EMIT photosModelChanged();
    // Comes last, so that the model has its phase and its sign-in connection, and listeners know
    // the new model, before it starts its work.
    photosModel_->appear();
}

void SceneWindowModel::rebuildCollectionsModel() {
    if (!share_) return;
    // As for Photos: a new model per identity, the last one kept deaf until the next rebuild. The
    // new one loads once its page is shown.
    delete std::exchange(retiredCollectionsModel_, collectionsModel_);
    if (retiredCollectionsModel_) {
        retiredCollectionsModel_->retire();
        disconnect(share_, nullptr, retiredCollectionsModel_, nullptr);
        disconnect(&restoration_, nullptr, retiredCollectionsModel_, nullptr);
        disconnect(retiredCollectionsModel_, nullptr, this, nullptr);
    }
    collectionsModel_ = new CollectionsRootModel(*share_, restoration_, presenter_, &viewerSteps_, this);
    collectionsModel_->setCanShowMetadata(true);
    connect(collectionsModel_, &CollectionsRootModel::signInRequested, this, &SceneWindowModel::presentSignIn);
    collectionsModel_->setScenePhase(scenePhase_);
    // Connected anew for each model, since retiring the last one cut its connections to this
    // object. The explicit update below covers the path the new model starts with, for which no
    // signal was received here.
    connect(collectionsModel_, &CollectionsRootModel::pathChanged, this, &SceneWindowModel::updateFrontPage);
    Q_EMIT collectionsModelChanged();
    updateFrontPage();
}

// Joins both counters, so a change of either gives a new identity: account generation 3 with
// presentation revision 5 reads "3:5". Without a share model the generation counts as 0.
QString SceneWindowModel::libraryIdentity() const {
    const quint64 generation = share_ ? share_->accountGeneration() : 0;
    return QString::number(generation) + QLatin1Char(':') + QString::number(restoration_.presentationRevision());
}

ShareOperationStatus* SceneWindowModel::operationStatus() const { return share_ ? share_->operationStatus() : nullptr; }

// The first share model stays for good; later calls are ignored. The closing
// libraryIdentityChanged is what builds the first page models, because the rebuild methods return
// early as long as share_ is null.
void SceneWindowModel::setShareModel(ShareViewModel& share) {
    if (share_) return;
    share_ = &share;
    viewerLayer_.setShareModel(share_);
    auto follow = [this] {
        librarySession_ = {share_->isConnected(), share_->authenticatedAccountID()};
    };
    follow();
    connect(share_, &ShareViewModel::authenticatedAccountIDChanged, this, follow);
    // The session copy is refreshed first, because consumeIntentRequest judges the connection by
    // librarySession_ and not by the share model. A request that was left waiting for a sign-in
    // gets its next try here.
    connect(share_, &ShareViewModel::isConnectedChanged, this, [this, follow] {
        follow();
        updateFrontPage();
        if (share_->isConnected()) consumeIntentRequest();
    });
    // Nothing of another account's library stays on screen.
    connect(share_, &ShareViewModel::accountGenerationChanged, &viewer_, &ImmersiveViewerPresenter::reset);
    // Connected after the viewer's reset above for the same reason as in the constructor: the
    // viewer closes before its pages' models are replaced.
    connect(share_, &ShareViewModel::accountGenerationChanged, this, &SceneWindowModel::libraryIdentityChanged);
    Q_EMIT shareModelChanged();
    Q_EMIT libraryIdentityChanged();
}

// Only one sheet exists at a time, so a second request while it is open is dropped. Both page
// models can ask for it.
void SceneWindowModel::presentSignIn() {
    if (!share_ || signInSheet_) return;
    QUrl loginURL;
    try {
        loginURL = QUrl(QString::fromStdString(share_->client().origin().appendingPathSegment("login").toString()));
    } catch (...) {
        // No usable settings: nowhere to sign in, and the error line says why.
        share_->setErrorMessage(shareErrorText(std::current_exception()));
        return;
    }
    ShareViewModel* share = share_;
    ZorvaneShareLoginSheetModel::Callbacks callbacks;
    callbacks.onCancel = [this] { closeSignIn(); };
    // The sheet may be done while the share model is not connected yet; only then is the sign-in
    // completed as an operation. The share pointer is captured by itself, so that operation does
    // not depend on this window model still being there.
    callbacks.onDone = [this, share] {
        closeSignIn();
        if (!share->isConnected()) {
            share->runOperation("Connecting to Zorvane Share…", false,
                                [share](ShareOperationContext& context) { share->completeWebSignIn(context); });
        }
    };
    signInSheet_ = new ZorvaneShareLoginSheetModel(loginURL, QStringLiteral("Zorvane Share"), *share_,
                                                   std::move(callbacks), share_->lastAccount(), this);
    Q_EMIT signInSheetChanged();
}

void SceneWindowModel::closeSignIn() {
    if (!signInSheet_) return;
    // Called from the sheet's own ending: it goes once that has returned.
    ZorvaneShareLoginSheetModel* sheet = std::exchange(signInSheet_, nullptr);
    // The member is already null here, so updateFrontPage, which listens to this signal, no longer
    // counts the sheet as covering the page.
    Q_EMIT signInSheetChanged();
    sheet->deleteLater();
}

QString SceneWindowModel::vessaDetail() const {
    return openedPaths_.isEmpty() ? QStringLiteral("Live Photo archives") : openedPaths_.join(QLatin1Char('\n'));
}

// Expects to be called before the window is shown if its first appearance is to reach
// handleAppear. The starting phase is stored without going through setScenePhase, so it neither
// signals nor takes up a request; bindScene does the latter.
void SceneWindowModel::attachWindow(QWindow& window) {
    auto follow = [this, &window] { setScenePhase(scenePhaseOf(window.isActive(), window.visibility())); };
    connect(&window, &QWindow::activeChanged, this, follow);
    connect(&window, &QWindow::visibilityChanged, this, follow);
    connect(&window, &QWindow::visibleChanged, this, [this](bool visible) {
        if (visible) handleAppear();
    });
    // The phase the window has now is the initial value, which no handler sees.
    scenePhase_ = scenePhaseOf(window.isActive(), window.visibility());
    if (photosModel_) photosModel_->setScenePhase(scenePhase_);
    if (collectionsModel_) collectionsModel_->setScenePhase(scenePhase_);
}

// The phase is stored before anything else, since both publishLivePhotoContext and
// consumeIntentRequest read it. Becoming active is also a retry point for a waiting request and,
// once the scene has an identifier, for the saved session.
void SceneWindowModel::setScenePhase(ScenePhase phase) {
    if (phase == scenePhase_) return;
    scenePhase_ = phase;
    Q_EMIT scenePhaseChanged();
    if (photosModel_) photosModel_->setScenePhase(phase);
    if (collectionsModel_) collectionsModel_->setScenePhase(phase);
    publishLivePhotoContext();
    if (phase != ScenePhase::active) return;
    if (share_ && !sceneIdentifier_.isEmpty()) share_->restoreSavedSession();
    consumeIntentRequest();
}

void SceneWindowModel::setWorkspace(VessaPageModel& workspace) {
    if (workspace_) return;
    workspace_ = &workspace;
    connect(workspace_, &VessaPageModel::externalOpenRevisionChanged, this,
            [this] { restoration_.restoration().select(RestorationSection::vessa); });
    // An archive request is left in the mailbox while the workspace is busy; this gives it another
    // try when the work ends.
    connect(workspace_, &VessaPageModel::isBusyChanged, this, [this] {
        if (!workspace_->isBusy()) consumeIntentRequest();
    });
    followWorkspaceLivePhoto();
}

void SceneWindowModel::adoptSceneIdentifier(const QString& identifier) {
    if (identifier == sceneIdentifier_) return;
    sceneIdentifier_ = identifier;
    bindScene();
}

// The order matters. The restoration is bound to the scene before an account is activated on it,
// and a file handed over earlier selects its section after both, so that a restored section does
// not win. A waiting intent comes next and may still move the window elsewhere.
void SceneWindowModel::bindScene() {
    if (sceneIdentifier_.isEmpty()) return;
    restoration_.restoration().bind(sceneIdentifier_.toStdString());
    if (workspace_) workspace_->bindBrowsingStore(sceneIdentifier_);
    if (share_) {
        share_->setSceneRestoration(&restoration_);
        if (const auto& account = share_->authenticatedAccountID()) restoration_.restoration().activate(*account);
        share_->restoreSavedSession();
    }
    if (externalOpenRequested_) {
        restoration_.restoration().select(RestorationSection::vessa);
        externalOpenRequested_ = false;
    }
    consumeIntentRequest();
    // The browsing restore reads two small files; it may find the window busy by now, in which
    // case it keeps what the window has.
    if (workspace_) workspace_->restoreBrowsingState();
    publishLivePhotoContext();
}

// Queued notices can arrive after the request they announced was already seen. Comparing with the
// last one seen makes such repeats harmless, and a cleared mailbox is simply noted.
void SceneWindowModel::requestMayHaveChanged() {
    auto request = intents_.request();
    if (request == seenRequest_) return;
    seenRequest_ = std::move(request);
    consumeIntentRequest();
}

// Applies the mailbox's request if it concerns this window. Each early return leaves the request
// in place, to be tried again when the scene is bound, the window becomes active, the share model
// connects or the workspace falls idle. A request without a scene goes to whichever active window
// gets to it first.
void SceneWindowModel::consumeIntentRequest() {
    const auto request = intents_.request();
    if (sceneIdentifier_.isEmpty() || !request || scenePhase_ != ScenePhase::active) return;
    if (request->sceneID && QString::fromStdString(*request->sceneID) != sceneIdentifier_) return;

    SceneRestoration& restoration = restoration_.restoration();
    std::visit(
        [&](const auto& target) {
            using Target = std::decay_t<decltype(target)>;
            if constexpr (std::is_same_v<Target, KestruneIntentNavigation::Section>) {
                restoration.select(target.section);
                // Signed out, the window already shows the section, but the request stays pending:
                // the snapshot is reset and the pages are rebuilt only once there is a connection.
                if (!librarySession_.isConnected) return;
                if (const auto& account = librarySession_.authenticatedAccountID) {
                    restoration.update(*account, [section = target.section](SceneSnapshot& snapshot) {
                        prepareIntentSnapshot(snapshot, section);
                    });
                }
                // Raising the revision closes the viewer and rebuilds both page models through the
                // constructor's connections, so the snapshot must be changed before this.
                restoration.incrementPresentationRevision();
                intents_.clearRequest(request->id);
            } else if constexpr (std::is_same_v<Target, KestruneIntentNavigation::Album>) {
                if (!librarySession_.isConnected) {
                    restoration.select(RestorationSection::collections);
                    return;
                }
                // An album of another account moves nothing here, and the request stays in the
                // mailbox.
                if (librarySession_.authenticatedAccountID != target.accountID) return;
                restoration.select(RestorationSection::collections);
                // The whole path is replaced, not extended: people followed by map becomes just
                // the requested album, so no older page lies beneath it.
                restoration.update(target.accountID,
                                   [route = target.route](SceneSnapshot& snapshot) { snapshot.collectionPath = {route}; });
                restoration.incrementPresentationRevision();
                intents_.clearRequest(request->id);
            } else {
                if (workspace_ && workspace_->isBusy()) return;
                restoration.select(RestorationSection::vessa);
                if (workspace_) {
                    workspace_->openArchive(target.file);
                } else {
                    showHandedOverFile(QString::fromStdString(target.file.string()));
                }
                intents_.clearRequest(request->id);
            }
        },
        request->target);
}

// The user's own choice withdraws a pending request, which could otherwise pull the window away
// later, for example after a sign-in. The previous section is read before select changes it;
// choosing Photos while in Photos counts as a reselect and is passed to the page model.
void SceneWindowModel::selectSection(Section choice) {
    const auto section = restorationSectionOf(choice);
    if (!section) return;
    if (const auto pending = intents_.request()) intents_.clearRequest(pending->id);
    const RestorationSection previous = restoration_.currentSection();
    restoration_.restoration().select(*section);
    if (previous == RestorationSection::photos && *section == RestorationSection::photos) {
        ++photosReselectGeneration_;
        Q_EMIT photosReselectGenerationChanged();
        if (photosModel_) photosModel_->reselect();
    }
}

bool SceneWindowModel::openExternalURL(const QUrl& url) { return openExternalURLs({url}); }

void SceneWindowModel::openPaths(const QStringList& paths) {
    // Normalised first: a path that begins with two slashes would otherwise name a host.
    QList<QUrl> urls;
    for (const QString& path : paths) {
        const auto normal = std::filesystem::path(path.toStdString()).lexically_normal();
        urls.append(QUrl::fromLocalFile(QString::fromStdString(normal.string())));
    }
    openExternalURLs(urls);
}

// Unusable entries are skipped and the rest still open: two local files and one web address open
// two files and return true. False means that nothing usable was left and the window has not
// changed.
bool SceneWindowModel::openExternalURLs(const QList<QUrl>& urls) {
    std::vector<std::filesystem::path> files;
    QStringList cleaned;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile() || !url.host().isEmpty()) continue;
        const QString path = url.toLocalFile();
        if (!QDir::isAbsolutePath(path)) continue;
        cleaned.append(QDir::cleanPath(path));
        files.emplace_back(cleaned.back().toStdString());
    }
    if (files.empty()) return false;
    // Before the scene has an identifier, the choice of section made below could be lost to the
    // restoration; the flag makes bindScene repeat it.
    externalOpenRequested_ = sceneIdentifier_.isEmpty();
    restoration_.restoration().select(RestorationSection::vessa);
    if (workspace_) {
        // All at once, so that several files make one task. The workspace refuses what is no
        // archive, and keeps what comes while it is busy.
        workspace_->openExternalArchives(files);
    } else {
        for (const QString& path : cleaned) showHandedOverFile(path);
    }
    if (!sceneIdentifier_.isEmpty()) livePhotoContext_->clear(sceneIdentifier_.toStdString());
    return true;
}

// A path already listed keeps its place and causes no signal.
void SceneWindowModel::showHandedOverFile(const QString& path) {
    if (openedPaths_.contains(path)) return;
    openedPaths_.append(path);
    Q_EMIT openedPathsChanged();
}

// --- The shown Live Photo ---

void SceneWindowModel::followWorkspaceLivePhoto() {
    // Records the present state first, so the handlers below compare with it and a signal that
    // brings no change publishes nothing.
    hadTask_ = workspace_->hasTask();
    if (const auto& asset = workspace_->selectedAsset()) seenSelectedAssetID_ = asset->id;
    // Only a task coming or going, and another selected photo, are news.
    connect(workspace_, &VessaPageModel::taskChanged, this, [this] {
        if (workspace_->hasTask() == hadTask_) return;
        hadTask_ = workspace_->hasTask();
        publishLivePhotoContext();
    });
    connect(workspace_, &VessaPageModel::selectedAssetChanged, this, [this] {
        const auto& asset = workspace_->selectedAsset();
        std::optional<std::string> id = asset ? std::optional(asset->id) : std::nullopt;
        if (id == seenSelectedAssetID_) return;
        seenSelectedAssetID_ = std::move(id);
        publishLivePhotoContext();
    });
}

void SceneWindowModel::setChoosingLivePhotos(bool choosing) {
    if (choosing == isChoosingLivePhotos_) return;
    isChoosingLivePhotos_ = choosing;
    Q_EMIT isChoosingLivePhotosChanged();
    publishLivePhotoContext();
}

// The archive page must be the chosen section, with no task on it and no choosing of Live Photos
// under way. A missing workspace counts as having no task.
bool SceneWindowModel::isLivePhotoContextVisible() const {
    return restoration_.currentSection() == RestorationSection::vessa && !(workspace_ && workspace_->hasTask()) &&
           !isChoosingLivePhotos_;
}

// The visibility signal goes out even before the scene has an identifier; publishing needs one. An
// active window publishes its selection, or an empty one if nothing is selected, and clears its
// entry when the photo is not visible. A window that is not active and shows no photo leaves the
// shared context as it is.
void SceneWindowModel::publishLivePhotoContext() {
    // Every change that may move the visibility comes through here.
    const bool visible = isLivePhotoContextVisible();
    if (visible != livePhotoContextVisible_) {
        livePhotoContextVisible_ = visible;
        Q_EMIT isLivePhotoContextVisibleChanged();
    }
    if (sceneIdentifier_.isEmpty()) return;
    const std::string scene = sceneIdentifier_.toStdString();
    if (scenePhase_ == ScenePhase::active) {
        if (!visible) {
            livePhotoContext_->clear(scene);
            return;
        }
        std::optional<KestruneLivePhotoEntity> shown;
        if (workspace_ && workspace_->selectedAsset()) shown = livePhotoEntity(*workspace_->selectedAsset());
        livePhotoContext_->update(shown, scene);
    } else if (visible) {
        // Still on screen behind another window: the selection stays current from now.
        livePhotoContext_->refreshSelection(scene);
    }
}

// The milestone is logged at each appearance, the permission refresh runs once. If no workspace is
// set yet the flag stays down, so a later appearance can still do it. The zero timer puts the
// refresh off until the current event is handled, and it is dropped if this model goes first.
void SceneWindowModel::handleAppear() {
    milestone(startup_milestone::windowAppeared);
    if (didRefreshPermission_ || !workspace_) return;
    didRefreshPermission_ = true;
    QTimer::singleShot(0, this, [this] {
        milestone(startup_milestone::permissionRefreshBegin);
        workspace_->refreshPermission();
        milestone(startup_milestone::permissionRefreshEnd);
    });
}

void SceneWindowModel::milestone(std::string_view name) {
    try {
        startupLog_.milestone(name);
    } catch (...) {
        // A log line is never worth failing the window for.
    }
}

void SceneWindowModel::requestNewWindow() {
    Q_EMIT newWindowRequested();
}

}  // namespace kestrune

#include "moc_SceneWindowModel.cpp"
