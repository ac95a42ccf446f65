/*
 * Holds the state behind the archive tab and drives its tasks: an input is prepared or scanned
 * into a task at the confirm stage, startTask runs it as a batch, and closeTask puts it away. Slow
 * work runs on operation runners or the file queue; results come back to the main thread, where
 * Impl changes the state, refreshes the task model and sends the signals. While the model is busy
 * new inputs are refused, but files opened from outside are held until the task is gone. Staging
 * folders belong to the pending work and are released when it is cleared.
 */
#include "vessa/ui/VessaPageModel.hpp"

#include "app/AppVersion.hpp"
#include "archive/KestruneError.hpp"
#include "archive/VessaVerificationReport.hpp"
#include "livephoto/LivePhotoAssetReader.hpp"
#include "livephoto/RoundTripCoordinator.hpp"
#include "platform/concurrency/CancellationError.hpp"
#include "platform/concurrency/TaskContext.hpp"
#include "platform/settings/UserDefaults.hpp"
#include "vessa/VessaBatchRun.hpp"
#include "vessa/LibraryPairItemProvider.hpp"
#include "vessa/PhotoVideoPairStaging.hpp"
#include "vessa/VessaArchiveIntake.hpp"
#include "vessa/VessaFolderScan.hpp"
#include "vessa/VessaOutputFolder.hpp"
#include "vessa/VessaWorkDirectories.hpp"
#include "vessa/VessaErrors.hpp"
#include "vessa/VessaWindowFolders.hpp"
#include "vessa/ui/VessaFileQueue.hpp"
#include "vessa/ui/VessaPreviewImageProvider.hpp"

#include <QQmlEngine>
#include <QTimer>

#include <algorithm>
#include <system_error>
#include <utility>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

QString toQString(const std::string& text) { return QString::fromStdString(text); }

QUrl toUrl(const std::optional<fs::path>& path) {
    if (!path) return {};
    return QUrl::fromLocalFile(QString::fromStdString(path->string()));
}

// Gives nothing for an empty URL or one that is not a local file. Callers that open something then
// do nothing, while chooseOutputFolder reports it.
std::optional<fs::path> toPath(const QUrl& url) {
    if (!url.isValid() || !url.isLocalFile()) return std::nullopt;
    const QString local = url.toLocalFile();
    if (local.isEmpty()) return std::nullopt;
    return fs::path(local.toStdString());
}

// Skips URLs that are not local files, so the result can be shorter than the input or empty;
// prepareVessaImport and scanPairs return on an empty list.
std::vector<fs::path> toPaths(const QList<QUrl>& urls) {
    std::vector<fs::path> paths;
    for (const auto& url : urls) {
        if (auto path = toPath(url)) paths.push_back(std::move(*path));
    }
    return paths;
}

std::vector<std::string> toStrings(const QStringList& list) {
    std::vector<std::string> result;
    result.reserve(static_cast<std::size_t>(list.size()));
    for (const auto& text : list) result.push_back(text.toStdString());
    return result;
}

std::string lastPathComponent(const fs::path& path) {
    // A path that ends in a slash has no filename of its own: "/a/b/" gives "b" through its parent
    // path, while "/" gives an empty name.
    const fs::path normal = path.lexically_normal();
    if (normal.has_filename()) return normal.filename().string();
    return normal.parent_path().filename().string();
}

FinderPairingMode pairingModeFromRawValue(const QString& raw) {
    // Any text other than "filename", an unknown one included, means metadata.
    return raw == QStringLiteral("filename") ? FinderPairingMode::filename : FinderPairingMode::metadata;
}

VessaTask freshTask(VessaTaskKind kind, VessaTaskStage stage, std::string sourceLabel) {
    VessaTask task;
    task.kind = kind;
    task.stage = stage;
    task.sourceLabel = std::move(sourceLabel);
    return task;
}

}  // namespace

// What the view model keeps beyond its published state: the executors and workers that are not
// the scan-or-run runner, and the publication of what the batch runs post.
struct VessaPageModel::Impl final : VessaBatchRun::Output {
    explicit Impl(VessaPageModel& model)
        : vm(model), main(model), accessRunner(model), externalRunner(model), exportRunner(model) {}

    VessaPageModel& vm;
    QtMainExecutor main;
    std::uint64_t previewOwner = VessaPreviewImageProvider::newOwner();
    std::uint64_t runGeneration = 0;
    // Set while startTask() runs: a view that starts again from the change notifications it
    // sends would otherwise start a second run of the same task, or recurse.
    bool startingTask = false;
    // Before the workers that use it, so that it goes after them, and with it the folders.
    VessaWindowFolders folders;
    VessaFileQueue files;
    // Each independent of the scan-or-run runner: the access request, archives opened from
    // outside and archives exported elsewhere. A newer request of the same kind replaces the older.
    OperationRunner accessRunner;
    OperationRunner externalRunner;
    OperationRunner exportRunner;

    // ---- Main-thread publication ----

    void refreshTaskModel() {
        // Passes the whole state each time. Code that changes a value handed over here has to call
        // this afterwards, or the sheet keeps showing the old one.
        const auto folderName = vm.outputFolderURL_ ? std::optional<std::string>(lastPathComponent(*vm.outputFolderURL_))
                                                    : std::nullopt;
        std::vector<std::string> held;
        for (const auto& file : vm.heldFiles_) held.push_back(lastPathComponent(file));
        vm.taskModel_.update(vm.task_, folderName, allowsAccess(vm.permission_), vm.isRequestingAccess_,
                             !vm.lastOutputURLs_.empty(), held, vm.lastError_);
    }

    void updateBusy() {
        const bool busy = vm.isBusy();
        // Signals only a real change of isBusy(), so it can be called after any step that might
        // have altered it.
        if (busy == vm.lastBusy_) return;
        vm.lastBusy_ = busy;
        Q_EMIT vm.isBusyChanged();
        // Comes last because opening held files can set a new task and lead back here; lastBusy_
        // is already up to date by then.
        if (!busy) vm.openHeldFiles();
    }

    void taskDidChange() {
        // The task model is refreshed before taskChanged, so that a listener reads matching values
        // from both. The busy state follows at the end, as it may open held files and with them
        // replace the task.
        refreshTaskModel();
        Q_EMIT vm.taskChanged();
        updateBusy();
    }

    void setTask(std::optional<VessaTask> task) {
        vm.task_ = std::move(task);
        taskDidChange();
    }

    void changeTask(const std::function<void(VessaTask&)>& change) override {
        // A change that arrives after the task was closed finds none and is dropped.
        if (!vm.task_) return;
        change(*vm.task_);
        taskDidChange();
    }

    // ---- What the batch runs post ----

    void itemProgress(double fraction, const VessaProgressOrigin& origin) override {
        vm.applyItemProgress(fraction, origin);
    }

    void clearOutputs() override {
        vm.lastOutputURLs_.clear();
        Q_EMIT vm.lastOutputURLsChanged();
        refreshTaskModel();
    }

    void setOutputStaging(const fs::path& folder) override { vm.lastOutputDirectory_ = folder; }

    void addOutput(const fs::path& published, const std::optional<fs::path>& kept) override {
        vm.lastOutputURLs_.push_back(published);
        Q_EMIT vm.lastOutputURLsChanged();
        // The kept copy becomes the archive shown in the window, and the published one is
        // remembered as the user's copy of it. The path has to be set first, since the snapshot
        // takes its archive from archiveURL_.
        if (kept) {
            vm.setArchivePath(*kept, published);
            vm.saveBrowsingSnapshot();
        }
        // With a task, the change that counts the archive publishes both.
        if (!vm.task_) refreshTaskModel();
    }

    void setPermission(PhotoLibraryAuthorizationStatus status) {
        if (status == vm.permission_) return;
        vm.permission_ = status;
        Q_EMIT vm.permissionChanged();
        refreshTaskModel();
    }

    void setRequestingAccess(bool requesting) {
        if (requesting == vm.isRequestingAccess_) return;
        vm.isRequestingAccess_ = requesting;
        Q_EMIT vm.isRequestingAccessChanged();
        refreshTaskModel();
        updateBusy();
    }

    void setSelectedAsset(std::optional<LivePhotoAsset> asset) {
        // Compared before the move below empties the argument. The asset is stored in any case,
        // but the signal goes out only when the id or the display name differs, which are the
        // values the properties show.
        const bool same = vm.selectedAsset_.has_value() == asset.has_value() &&
                          (!asset || (vm.selectedAsset_->id == asset->id &&
                                      vm.selectedAsset_->displayName() == asset->displayName()));
        vm.selectedAsset_ = std::move(asset);
        if (!same) Q_EMIT vm.selectedAssetChanged();
    }

    void setPreview(const QImage& image) {
        // Clearing a preview that is already empty would raise the revision and send a signal for
        // no visible change.
        if (image.isNull() && vm.previewImage_.isNull()) return;
        vm.previewImage_ = image;
        // The revision goes into the image source, so a new picture gets a new address. Under an
        // unchanged address QML would have no reason to load it again.
        ++vm.previewRevision_;
        VessaPreviewImageProvider::publish(previewOwner, image);
        Q_EMIT vm.selectedAssetPreviewChanged();
    }

    PhotoLibraryAuthorizationStatus currentStatus() const {
        return photoLibraryAuthorizationStatusFromPlatform(static_cast<int>(vm.library_.authorizationStatus()));
    }

    // Starts a batch run on the runner: running now, done when the body returns, throws or is
    // stopped. Its posts come back through the operation's executors, so a superseded run's are
    // dropped.
    void runTask(std::int64_t total, const std::string& phase, std::function<void(VessaBatchRun&)> body) {
        VessaBatchRun::begin(*this, total, phase);
        vm.setLastError(std::nullopt);
        // Each run gets a new number. The run carries it, and applyItemProgress passes the current
        // one along with each progress post.
        const std::uint64_t generation = ++runGeneration;
        OperationRunner::Handlers<void> handlers;
        handlers.succeeded = [this] { VessaBatchRun::finish(*this, std::nullopt, false); };
        handlers.failed = [this](std::exception_ptr error) {
            VessaBatchRun::finish(*this, localizedDescription(error), false);
        };
        // A stopped run keeps its task, now done, so that the tally can still be read. A stopped
        // scan removes its task instead.
        handlers.stopped = [this] { VessaBatchRun::finish(*this, std::nullopt, true); };
        vm.runner_.start<void>(
            [this, body = std::move(body), generation](OperationScope& scope) {
                VessaBatchRun run(vm.library_, folders, *this, scope.main(), scope.progress(), generation);
                body(run);
            },
            std::move(handlers));
        updateBusy();
    }

    // The pair scans' task: stage the picked items (when there are any), then pair.
    void runPairScan(std::vector<fs::path> roots, std::vector<std::shared_ptr<PairItemProvider>> providers,
                     bool asSinglePair, FinderPairingMode mode) {
        OperationRunner::Handlers<FinderLivePhotoBatchScan> handlers;
        handlers.succeeded = [this](FinderLivePhotoBatchScan scan) {
            changeTask([&](VessaTask& task) {
                task.stage = VessaTaskStage::confirm;
                // Only pairs count as items. With 3 pairs and 2 issues itemCount is 3, and
                // startTask later records the 2 issues as skipped. Without a pair the task waits
                // at confirm, but canStart refuses it.
                task.itemCount = static_cast<std::int64_t>(scan.pairs.size());
                task.pairScan = std::move(scan);
                task.phase.reset();
            });
        };
        handlers.failed = [this](std::exception_ptr error) {
            changeTask([&](VessaTask& task) {
                // The task stays, with the error's text, so that the sheet can show what went
                // wrong until it is closed.
                task.stage = VessaTaskStage::done;
                task.error = localizedDescription(error);
            });
        };
        handlers.stopped = [this] {
            // Has to come before setTask, which ends the busy state and may open held files at
            // once. Clearing afterwards would throw away the pending work those files had just
            // brought.
            vm.clearPendingWork();
            setTask(std::nullopt);
        };
        vm.runner_.start<FinderLivePhotoBatchScan>(
            [this, roots = std::move(roots), providers = std::move(providers), asSinglePair,
             mode](OperationScope& scope) {
                // Made even when there are no providers, and then left empty. The path is posted
                // to the main thread because pendingStaging_ belongs there; clearPendingWork
                // releases the folder through it.
                const fs::path staging = folders.make(VessaWorkDirectories::kPairSources);
                scope.main().post([this, staging] { vm.pendingStaging_ = staging; });
                std::vector<fs::path> urls = roots;
                std::vector<std::string> issues;
                // Without providers the given files are read where they are. With them, the loaded
                // files in the staging folder take the place of roots, and the issues met while
                // loading go into the scan.
                if (!providers.empty()) {
                    auto loaded = PhotoVideoPairStaging::loadPairFiles(providers, staging);
                    urls = std::move(loaded.files);
                    issues = std::move(loaded.issues);
                }
                // Checked after loading and again after pairing, so that a scan stopped in between
                // neither goes on nor hands over a result.
                checkCancellation();
                auto scan = VessaFolderScan::scanPairFiles(urls, issues, asSinglePair, mode);
                checkCancellation();
                return scan;
            },
            std::move(handlers));
        updateBusy();
    }
};

VessaPageModel::VessaPageModel(PhotoLibrary& library, PhotoImageManager& images, QObject* parent)
    : QObject(parent), library_(library), images_(images), taskModel_(this), impl_(std::make_unique<Impl>(*this)),
      runner_(*this) {
    // Read before the refresh below, which passes the folder's name to the task model.
    outputFolderURL_ = loadOutputFolderBookmark();
    impl_->refreshTaskModel();
    // What windows of killed processes left; a window's own folders go with it.
    impl_->files.enqueue([] { VessaWorkDirectories::sweepAbandoned(); });
}

VessaPageModel::~VessaPageModel() {
    // The request's callback refers to this object, so a request still open must not deliver after
    // it is gone.
    if (previewRequestID_) images_.cancelImageRequest(*previewRequestID_);
    // Replaces the image published for this owner with a null one, so the last preview is not kept
    // for a model that no longer exists.
    VessaPreviewImageProvider::publish(impl_->previewOwner, QImage());
}

void VessaPageModel::installImageProvider(QQmlEngine& engine) {
    // The check keeps a second call on the same engine from replacing a provider that is already
    // in use. The engine takes ownership of the provider added here.
    if (engine.imageProvider(QString::fromLatin1(kPreviewProviderName)) == nullptr) {
        engine.addImageProvider(QString::fromLatin1(kPreviewProviderName), new VessaPreviewImageProvider());
    }
}

// ---- Published state ----

QString VessaPageModel::permission() const { return toQString(toRawValue(permission_)); }
bool VessaPageModel::permissionAllowsAccess() const { return allowsAccess(permission_); }
QString VessaPageModel::selectedAssetID() const { return selectedAsset_ ? toQString(selectedAsset_->id) : QString(); }
QString VessaPageModel::selectedAssetName() const {
    return selectedAsset_ ? toQString(selectedAsset_->displayName()) : QString();
}
QString VessaPageModel::selectedAssetPreview() const {
    // Without an image the source is empty, so the view has nothing to ask the provider for.
    if (previewImage_.isNull()) return {};
    return VessaPreviewImageProvider::source(impl_->previewOwner, previewRevision_);
}
QUrl VessaPageModel::archiveURL() const { return toUrl(archiveURL_); }
QString VessaPageModel::archiveFileName() const {
    return archiveURL_ ? toQString(archiveURL_->filename().string()) : QString();
}
QUrl VessaPageModel::outputFolderURL() const { return toUrl(outputFolderURL_); }
QString VessaPageModel::outputFolderName() const {
    return outputFolderURL_ ? toQString(lastPathComponent(*outputFolderURL_)) : QString();
}
QString VessaPageModel::lastError() const { return lastError_ ? toQString(*lastError_) : QString(); }
QStringList VessaPageModel::heldFileNames() const {
    QStringList names;
    for (const auto& file : heldFiles_) names.append(toQString(lastPathComponent(file)));
    return names;
}

QList<QUrl> VessaPageModel::lastOutputURLs() const {
    QList<QUrl> urls;
    for (const auto& path : lastOutputURLs_) urls.push_back(toUrl(path));
    return urls;
}

bool VessaPageModel::isBusy() const {
    // An open access request counts as busy: like a scan or run, it keeps new inputs out and makes
    // files from outside wait.
    if (isRequestingAccess_) return true;
    // A task at confirm or done is not busy, so a new input may replace it.
    return task_ && (task_->stage == VessaTaskStage::preparing || task_->stage == VessaTaskStage::running);
}

QString VessaPageModel::pairingModeRawValue() const {
    return toQString(UserDefaults::standard().string(kPairingModeKey).value_or("metadata"));
}

void VessaPageModel::setPairingModeRawValue(const QString& value) {
    if (value == pairingModeRawValue()) return;
    try {
        UserDefaults::standard().setString(kPairingModeKey, value.toStdString());
    } catch (const std::exception& error) {
        setLastError(localizedDescription(error));
        // The setting was not changed as asked, so pairingModeChanged is not sent and the error is
        // what the user sees.
        return;
    }
    Q_EMIT pairingModeChanged();
}

VessaPageModel::PairingMode VessaPageModel::pairingMode() const {
    return resolvedPairingMode() == FinderPairingMode::filename ? PairingMode::Filename : PairingMode::Metadata;
}

void VessaPageModel::setPairingMode(PairingMode mode) {
    // The raw values stay those the settings have always held.
    setPairingModeRawValue(
        toQString(toRawValue(mode == PairingMode::Filename ? FinderPairingMode::filename : FinderPairingMode::metadata)));
}

FinderPairingMode VessaPageModel::resolvedPairingMode() const {
    return pairingModeFromRawValue(pairingModeRawValue());
}

QString VessaPageModel::versionLine() const {
    return toQString("Linux " + appShortVersionString() + " · build " + appBuildVersionString());
}

void VessaPageModel::setHandOffInterval(int milliseconds) {
    // A negative interval becomes 0: with -5 the hand-off runs as soon as the event loop gets to
    // it.
    milliseconds = std::max(0, milliseconds);
    if (milliseconds == handOffInterval_) return;
    handOffInterval_ = milliseconds;
    Q_EMIT handOffIntervalChanged();
}

void VessaPageModel::setTask(std::optional<VessaTask> task) { impl_->setTask(std::move(task)); }

bool VessaPageModel::hasOperation() const { return runner_.isRunning(); }

void VessaPageModel::setLastError(const std::optional<std::string>& text) {
    if (text == lastError_) return;
    lastError_ = text;
    impl_->refreshTaskModel();
    Q_EMIT lastErrorChanged();
}

void VessaPageModel::setArchivePath(const std::optional<fs::path>& path,
                                       const std::optional<fs::path>& userCopy) {
    // Set before the comparison, because the same archive can gain or lose its user copy while its
    // path stays. Without an archive there is no copy to remember either.
    archiveUserCopy_ = path ? userCopy : std::nullopt;
    if (path == archiveURL_) return;
    archiveURL_ = path;
    Q_EMIT archiveURLChanged();
}

void VessaPageModel::setOutputFolder(const std::optional<fs::path>& folder) {
    if (folder == outputFolderURL_) return;
    outputFolderURL_ = folder;
    Q_EMIT outputFolderURLChanged();
    impl_->refreshTaskModel();
}

void VessaPageModel::holdFiles(const std::vector<fs::path>& files) {
    bool changed = false;
    for (const auto& file : files) {
        // A file handed over twice is held once, in the place of its first arrival.
        if (std::find(heldFiles_.begin(), heldFiles_.end(), file) != heldFiles_.end()) continue;
        heldFiles_.push_back(file);
        changed = true;
    }
    if (!changed) return;
    Q_EMIT heldFilesChanged();
    impl_->refreshTaskModel();
}

void VessaPageModel::openHeldFiles() {
    // Files wait even while a finished task is still shown, as opening them would replace it;
    // closeTask calls this again once the task is gone.
    if (heldFiles_.empty() || isBusy() || task_) return;
    // Emptied before the files are opened. openExternalArchives may put files back through
    // holdFiles, and clearing the list afterwards would lose them.
    const std::vector<fs::path> files = std::exchange(heldFiles_, {});
    Q_EMIT heldFilesChanged();
    impl_->refreshTaskModel();
    openExternalArchives(files);
}

// ---- Permission, selection, preview ----

void VessaPageModel::refreshPermission() {
    // The permission has to be current first, since restoreSelectedAsset does nothing without
    // access.
    impl_->setPermission(impl_->currentStatus());
    restoreSelectedAsset();
}

void VessaPageModel::requestPhotosAccess(std::function<void()> then) {
    // While one request is open, a second one is dropped together with its callback.
    if (isRequestingAccess_) return;
    impl_->setRequestingAccess(true);
    OperationRunner::Handlers<PhotoLibraryAuthorizationStatus> handlers;
    handlers.succeeded = [this, then = std::move(then)](PhotoLibraryAuthorizationStatus status) {
        impl_->setPermission(status);
        if (allowsAccess(status)) {
            setLastError(std::nullopt);
            restoreSelectedAsset();
            // Runs while the request still counts as open. When the callback starts a task,
            // isBusy() stays true from the request into the run, and held files cannot slip in
            // between. A callback that asks isBusy() gets true here.
            if (then) then();
        } else {
            setLastError(KestruneError::photosAuthorizationDenied().errorDescription());
        }
        // Comes after the permission, the error and the callback, because ending the request can
        // end the busy state and open held files.
        impl_->setRequestingAccess(false);
    };
    // The library could not record the answer: what it reports now stands, and it is no access.
    handlers.failed = [this](std::exception_ptr) {
        impl_->setPermission(impl_->currentStatus());
        setLastError(KestruneError::photosAuthorizationDenied().errorDescription());
        impl_->setRequestingAccess(false);
    };
    handlers.stopped = [this] { impl_->setRequestingAccess(false); };
    impl_->accessRunner.start<PhotoLibraryAuthorizationStatus>(
        [&library = library_](OperationScope&) { return requestPhotoLibraryAccess(library); }, std::move(handlers));
}

void VessaPageModel::requestPhotosAccess(const QJSValue& then) {
    requestPhotosAccess([then]() mutable {
        // Anything that is not a function, undefined included, means that nothing follows the
        // request.
        if (then.isCallable()) then.call();
    });
}

void VessaPageModel::requestPhotosAccessAndStart() {
    requestPhotosAccess([this] { startTask(); });
}

void VessaPageModel::restoreSelectedAsset() {
    // An asset already selected wins over the stored one. Without access the stored id stays in
    // the snapshot, so a later call can still restore it.
    if (selectedAsset_ || !allowsAccess(permission_)) return;
    if (!browsingSnapshot_.selectedAssetID) return;
    try {
        const PhotoAsset asset = fetchPhotoAsset(library_, *browsingSnapshot_.selectedAssetID);
        LivePhotoAsset live = LivePhotoAssetReader::livePhotoAsset(library_, asset);
        // The asset has to be selected before its preview is asked for, as loadPreview drops an
        // image whose asset is not the selected one.
        impl_->setSelectedAsset(std::move(live));
        loadPreview(asset);
    } catch (const std::exception&) {
        // A deleted or changed asset simply leaves nothing selected.
    }
}

void VessaPageModel::loadPreview(const PhotoAsset& asset) {
    if (previewRequestID_) images_.cancelImageRequest(*previewRequestID_);
    // The old picture goes at once, so that the new selection is not shown with it while its own
    // image loads.
    impl_->setPreview(QImage());
    const std::string identifier = asset.localIdentifier;
    previewRequestID_ = images_.requestImage(asset, QSize(kPreviewSide, kPreviewSide),
                                             [this, identifier](const QImage& image) {
                                                 impl_->main.post([this, identifier, image] {
                                                     // The selection may have changed while the image was
                                                     // on its way; an image for another asset is dropped.
                                                     if (selectedAsset_ && selectedAsset_->id == identifier) {
                                                         impl_->setPreview(image);
                                                     }
                                                 });
                                             });
}

// ---- Browsing snapshot ----

void VessaPageModel::bindBrowsingStore(const QString& sceneID) { bindBrowsingStore(sceneID.toStdString(), {}); }

void VessaPageModel::bindBrowsingStore(const std::string& sceneID,
                                          const std::optional<fs::path>& rootDirectory) {
    // Binding the scene that is already bound changes nothing, so the store and what was restored
    // from it stay.
    if (sceneID.empty() || restorationSceneID_ == sceneID) return;
    restorationSceneID_ = sceneID;
    restorationStore_.emplace(sceneID, rootDirectory);
    const bool localState = selectedAsset_.has_value() || archiveURL_.has_value();
    // What the window already shows or does has priority: with an asset, an archive or a busy
    // state, the restore counts as attempted and loads nothing over it.
    didAttemptBrowsingRestore_ = localState || isBusy();
    browsingSnapshot_ = VessaBrowsingSnapshot{};
    // The shown state is written to the new store at once, as no restore will follow for it.
    if (localState) saveBrowsingSnapshot();
}

void VessaPageModel::restoreBrowsingState() {
    if (didAttemptBrowsingRestore_ || isBusy() || !restorationStore_) return;
    // Set before loading, so there is one attempt for each binding, even when nothing could be
    // loaded.
    didAttemptBrowsingRestore_ = true;
    const auto loaded = restorationStore_->load();
    if (!loaded) return;
    browsingSnapshot_ = *loaded;
    // The imported archive and the viewer's state are not taken over from the stored snapshot.
    // Clearing them here also keeps the old values out of the next save.
    browsingSnapshot_.importedArchive.reset();
    browsingSnapshot_.viewerPresented = false;
    browsingSnapshot_.viewerPlaying = false;
    // Needed before restoreSelectedAsset, which checks the permission and reads the id from the
    // snapshot set above.
    impl_->setPermission(impl_->currentStatus());
    restoreSelectedAsset();
    setArchivePath(restorationStore_->archiveURL(loaded->exportedArchive));
}

void VessaPageModel::saveBrowsingSnapshot() {
    if (!restorationStore_) return;
    // Without a shown archive its stored name has to go too, or the next restore would bring back
    // an archive that is no longer shown.
    if (!archiveURL_) browsingSnapshot_.exportedArchive.reset();
    browsingSnapshot_.selectedAssetID =
        selectedAsset_ ? std::optional<std::string>(selectedAsset_->id) : std::nullopt;
    // Keeping the archive may copy a whole file, so the store's work runs in order off the
    // main thread; the kept copy's address comes back here.
    impl_->files.enqueue([this, &main = impl_->main, store = *restorationStore_, snapshot = browsingSnapshot_,
                          archive = archiveURL_, now = Date::now()]() mutable {
        std::optional<fs::path> kept;
        if (archive) {
            // Starts as the shown path, so that a failed copy still leaves a path to name in the
            // snapshot and to post back.
            kept = *archive;
            try {
                kept = store.keepArchive(*archive);
            } catch (const std::exception&) {
                // The archive is still shown from where it is.
            }
            // Set only in the worker's own copy of the snapshot. The post below brings the name to
            // browsingSnapshot_, which belongs to the main thread.
            snapshot.exportedArchive = store.archiveName(*kept);
        }
        try {
            store.save(snapshot, {}, now);
        } catch (const std::exception&) {
            // Not saving costs only the restore after a relaunch.
        }
        if (!archive) return;
        main.post([this, original = *archive, kept = *kept, name = snapshot.exportedArchive] {
            // Another archive may be shown by now, and this late answer must not bring the former
            // one back. The kept path is accepted as well, because an earlier save may already
            // have switched to it.
            if (archiveURL_ != original && archiveURL_ != kept) return;
            // The same archive, kept elsewhere: its copy in the output folder is still its copy.
            setArchivePath(kept, archiveUserCopy_);
            browsingSnapshot_.exportedArchive = name;
        });
    });
}

void VessaPageModel::clearPendingWork() {
    if (pendingStaging_) {
        // Released by the queue's worker, as removing a folder full of media can take a while. The
        // reference stays valid because folders is declared before files in Impl and so outlives
        // the queue.
        impl_->files.enqueue([&folders = impl_->folders, staging = *pendingStaging_] { folders.release(staging); });
    }
    pendingStaging_.reset();
    pendingLiveAssets_.clear();
    pendingVessaFiles_.clear();
    pendingRoots_.clear();
}

fs::path VessaPageModel::workDirectory(const std::string& name) const {
    return VessaWorkDirectories::workDirectory(name, restorationStore_ ? &*restorationStore_ : nullptr);
}

void VessaPageModel::reportImporterError(const std::exception_ptr& error) {
    if (!error || kestrune::isCancellation(error)) return;
    try {
        std::rethrow_exception(error);
    } catch (const std::system_error& system) {
        // A cancelled operation can also arrive as this error code and is no failure to show.
        // Other errors leave the handlers and reach setLastError below.
        if (system.code() == std::errc::operation_canceled) return;
    } catch (...) {
    }
    setLastError(localizedDescription(error));
}

void VessaPageModel::reportImporterError(const QString& errorText) {
    if (errorText.isEmpty()) return;
    setLastError(errorText.toStdString());
}

void VessaPageModel::dismissLastError() { setLastError(std::nullopt); }

std::optional<fs::path> VessaPageModel::loadOutputFolderBookmark() const {
    return VessaOutputFolder::loadBookmark(UserDefaults::standard());
}

// ---- Inputs ----

void VessaPageModel::openExternalArchive(const QUrl& url) {
    if (const auto path = toPath(url)) openExternalArchive(*path);
}

void VessaPageModel::openExternalArchives(const std::vector<fs::path>& urls) {
    if (urls.empty()) return;
    if (isBusy()) {
        holdFiles(urls);
        return;
    }
    // A single file is first copied into a folder of this window. Several are prepared from where
    // they are, without a copy.
    if (urls.size() == 1) {
        openExternalArchive(urls.front());
        return;
    }
    prepareVessaImport(urls);
    // Raised after the task is set, so that a listener reacting to the change finds the task
    // already there.
    ++externalOpenRevision_;
    Q_EMIT externalOpenRevisionChanged();
}

void VessaPageModel::openExternalArchive(const fs::path& url) {
    if (isBusy()) {
        holdFiles({url});
        return;
    }
    OperationRunner::Handlers<fs::path> handlers;
    // The original url is kept beside the copy: if the file has to wait after all, the copy is
    // removed and the original is what gets held.
    handlers.succeeded = [this, url](fs::path copy) {
        const fs::path folder = copy.parent_path();
        if (isBusy()) {
            // A scan or run began while the file was copied: it keeps the window, and the file
            // waits for it.
            impl_->files.enqueue([&folders = impl_->folders, folder] { folders.release(folder); });
            holdFiles({url});
            return;
        }
        prepareVessaImport(std::vector<fs::path>{copy});
        // Set only after prepareVessaImport, which clears the pending work first. Set earlier, the
        // new folder would be released along with the old work.
        pendingStaging_ = folder;
        ++externalOpenRevision_;
        Q_EMIT externalOpenRevisionChanged();
    };
    handlers.failed = [this](std::exception_ptr error) { setLastError(localizedDescription(error)); };
    impl_->externalRunner.start<fs::path>(
        [url, &folders = impl_->folders](OperationScope& scope) {
            fs::path copy = VessaArchiveIntake::copyExternalArchive(url, folders);
            // A newer request has replaced this one, so the copy will have no receiver. Its folder
            // is removed here, because the handlers would not learn of it.
            if (scope.isStale()) {
                folders.release(copy.parent_path());
                throw CancellationError();
            }
            return copy;
        },
        std::move(handlers));
}

void VessaPageModel::openArchive(const QUrl& url) {
    if (const auto path = toPath(url)) openArchive(*path);
}

void VessaPageModel::openArchive(const fs::path& url) {
    struct Opened {
        fs::path copy;
        bool verified = false;
    };
    OperationRunner::Handlers<Opened> handlers;
    handlers.succeeded = [this](Opened opened) {
        // An archive that did not verify leaves the shown one in place, and no error text is set.
        if (!opened.verified) return;
        setArchivePath(opened.copy);
        saveBrowsingSnapshot();
    };
    handlers.failed = [this](std::exception_ptr error) { setLastError(localizedDescription(error)); };
    // The worker gets its own copy of the store, since restorationStore_ belongs to the main
    // thread and can be bound anew while the archive is read.
    impl_->exportRunner.start<Opened>(
        [url, store = restorationStore_, &folders = impl_->folders](OperationScope&) {
            const fs::path copy = VessaArchiveIntake::copyExportedArchive(url, store ? &*store : nullptr, folders);
            // Only a copy made here may be removed; an archive the store already kept stays.
            const bool madeCopy = copy.lexically_normal() != url.lexically_normal();
            // Undoes the copy where it was made: in the store when one is bound, otherwise in the
            // window's folders. A failure here is swallowed, so that the reason for discarding is
            // what gets reported.
            const auto discard = [&] {
                if (!madeCopy) return;
                try {
                    if (store) {
                        store->removeArchive(copy);
                    } else {
                        folders.release(copy.parent_path());
                    }
                } catch (const std::exception&) {
                }
            };
            Opened opened{copy, false};
            try {
                // Verification can end in a status other than verified or in an exception. A copy
                // made above is discarded in both cases, but only the exception reaches the failed
                // handler.
                opened.verified = RoundTripCoordinator::verifyArchive(copy).status == VessaVerificationReport::kVerified;
            } catch (...) {
                discard();
                throw;
            }
            if (!opened.verified) discard();
            return opened;
        },
        std::move(handlers));
}

void VessaPageModel::prepareVessaImport(const QList<QUrl>& urls) { prepareVessaImport(toPaths(urls)); }

void VessaPageModel::prepareVessaImport(const std::vector<fs::path>& urls) {
    // A task at confirm or done does not stop this: it is replaced, and its pending work is
    // cleared first.
    if (urls.empty() || isBusy()) return;
    clearPendingWork();
    pendingRoots_ = urls;
    pendingVessaFiles_ = urls;
    // One file gives its own name as the label, several give "Files".
    VessaTask task = freshTask(VessaTaskKind::vessaToPhotos, VessaTaskStage::confirm,
                                  urls.size() == 1 ? lastPathComponent(urls.front()) : "Files");
    task.itemCount = static_cast<std::int64_t>(urls.size());
    impl_->setTask(std::move(task));
}

void VessaPageModel::scanVessaFolder(const QUrl& folder) {
    if (const auto path = toPath(folder)) scanVessaFolder(*path);
}

void VessaPageModel::scanVessaFolder(const fs::path& folder) {
    if (isBusy()) return;
    clearPendingWork();
    pendingRoots_ = {folder};
    VessaTask task =
        freshTask(VessaTaskKind::vessaToPhotos, VessaTaskStage::preparing, lastPathComponent(folder));
    task.phase = kVessaPhaseLookingForArchives;
    // Set before the search starts, so that the window is busy and the phase is shown from the
    // beginning. The handlers below change this task rather than make a new one.
    impl_->setTask(std::move(task));

    OperationRunner::Handlers<std::vector<fs::path>> handlers;
    handlers.succeeded = [this](std::vector<fs::path> files) {
        pendingVessaFiles_ = files;
        impl_->changeTask([&](VessaTask& task) {
            // A folder without archives ends the task with an error, so doneOutcome gives
            // couldNotFinish instead of a confirm stage with nothing to start.
            if (files.empty()) {
                task.stage = VessaTaskStage::done;
                task.error = VessaFolderScan::kNoArchivesFound;
            } else {
                task.stage = VessaTaskStage::confirm;
                task.itemCount = static_cast<std::int64_t>(files.size());
                task.phase.reset();
            }
        });
    };
    handlers.failed = [this](std::exception_ptr error) {
        impl_->changeTask([&](VessaTask& task) {
            task.stage = VessaTaskStage::done;
            task.error = localizedDescription(error);
        });
    };
    handlers.stopped = [this] {
        // Cleared before the task is removed, as in runPairScan, since removing it can open held
        // files that bring pending work of their own.
        clearPendingWork();
        impl_->setTask(std::nullopt);
    };
    runner_.start<std::vector<fs::path>>(
        [folder](OperationScope&) {
            auto files = VessaFolderScan::findVessaFiles(folder);
            checkCancellation();
            return files;
        },
        std::move(handlers));
    impl_->updateBusy();
}

void VessaPageModel::prepareLivePhotoArchive(const QStringList& localIdentifiers) {
    prepareLivePhotoArchive(toStrings(localIdentifiers));
}

void VessaPageModel::prepareLivePhotoArchive(const std::vector<std::string>& localIdentifiers) {
    if (localIdentifiers.empty() || isBusy()) return;
    clearPendingWork();
    std::vector<LivePhotoAsset> assets;
    std::vector<std::string> issues;
    for (const auto& identifier : localIdentifiers) {
        // Each identifier is tried on its own. With 3 picked and 1 since deleted, the task has 2
        // items, 1 skipped and one line in details.
        try {
            if (!allowsAccess(impl_->currentStatus())) throw KestruneError::photosAuthorizationDenied();
            const auto fetched = library_.fetchAssets({identifier});
            if (fetched.empty()) throw KestruneError::noLivePhotoFound();
            assets.push_back(LivePhotoAssetReader::livePhotoAsset(library_, fetched.front()));
        } catch (const std::exception& error) {
            issues.push_back(localizedDescription(error));
        }
    }
    pendingLiveAssets_ = assets;
    if (assets.size() == 1) {
        impl_->setSelectedAsset(assets.front());
        try {
            loadPreview(fetchPhotoAsset(library_, assets.front().id));
        } catch (const std::exception&) {
        }
        // The archive shown before is dropped ahead of the save, so that the snapshot holds the
        // new selection without the old archive's name.
        setArchivePath(std::nullopt);
        saveBrowsingSnapshot();
    }
    VessaTask task = freshTask(VessaTaskKind::liveToVessa, VessaTaskStage::confirm, "Photos");
    // Can be 0 when no identifier gave an asset. The task then waits at confirm with its details,
    // and canStart refuses it.
    task.itemCount = static_cast<std::int64_t>(assets.size());
    task.skipped = static_cast<std::int64_t>(issues.size());
    task.details = std::move(issues);
    impl_->setTask(std::move(task));
}

void VessaPageModel::scanPairs(const QList<QUrl>& urls, bool fromFolders, const QString& mode) {
    scanPairs(toPaths(urls), fromFolders, pairingModeFromRawValue(mode));
}

void VessaPageModel::scanPairs(const std::vector<fs::path>& urls, bool fromFolders, FinderPairingMode mode) {
    if (urls.empty() || isBusy()) return;
    std::string label = "Files";
    if (fromFolders) {
        label.clear();
        // Folders are named in the label, so two of them read "A, B"; chosen files keep the plain
        // "Files".
        for (const auto& url : urls) {
            if (!label.empty()) label += ", ";
            label += lastPathComponent(url);
        }
    }
    clearPendingWork();
    pendingRoots_ = urls;
    VessaTask task = freshTask(VessaTaskKind::pairToVessa, VessaTaskStage::preparing, label);
    task.phase = kVessaPhaseMatchingMedia;
    impl_->setTask(std::move(task));
    // asSinglePair is true for chosen files and false for folders. scanPhotoPairs passes true for
    // items picked from the library.
    impl_->runPairScan(urls, {}, !fromFolders, mode);
}

void VessaPageModel::scanPhotoPairs(const QStringList& localIdentifiers, const QString& mode) {
    if (localIdentifiers.isEmpty() || isBusy()) return;
    scanPhotoPairs(LibraryPairItemProvider::providers(library_, toStrings(localIdentifiers)),
                   pairingModeFromRawValue(mode));
}

void VessaPageModel::scanPhotoPairs(std::vector<std::shared_ptr<PairItemProvider>> providers,
                                       FinderPairingMode mode) {
    if (providers.empty() || isBusy()) return;
    clearPendingWork();
    pendingRoots_.clear();
    VessaTask task = freshTask(VessaTaskKind::pairToVessa, VessaTaskStage::preparing, "Photos");
    task.phase = kVessaPhaseMatchingMedia;
    impl_->setTask(std::move(task));
    impl_->runPairScan({}, std::move(providers), true, mode);
}

void VessaPageModel::handOffLivePhotos(const QStringList& localIdentifiers) {
    // With this object as the timer's context, the call is dropped when the model goes first.
    // Whether the model is busy is checked when the timer fires, not now, and an empty pick is
    // ignored there too.
    QTimer::singleShot(handOffInterval_, this, [this, localIdentifiers] { prepareLivePhotoArchive(localIdentifiers); });
}

void VessaPageModel::handOffArchiveFiles(const QList<QUrl>& urls) {
    if (urls.isEmpty()) return;
    QTimer::singleShot(handOffInterval_, this, [this, urls] { prepareVessaImport(urls); });
}

void VessaPageModel::handOffArchiveFolder(const QUrl& folder) {
    if (folder.isEmpty()) return;
    QTimer::singleShot(handOffInterval_, this, [this, folder] { scanVessaFolder(folder); });
}

void VessaPageModel::handOffPairFiles(const QList<QUrl>& urls) {
    if (urls.isEmpty()) return;
    // The pairing mode is read when the timer fires, so a change made during the pause still
    // counts.
    QTimer::singleShot(handOffInterval_, this,
                       [this, urls] { scanPairs(toPaths(urls), false, resolvedPairingMode()); });
}

void VessaPageModel::handOffPairFolders(const QList<QUrl>& folders) {
    if (folders.isEmpty()) return;
    QTimer::singleShot(handOffInterval_, this,
                       [this, folders] { scanPairs(toPaths(folders), true, resolvedPairingMode()); });
}

void VessaPageModel::handOffPhotoPairs(const QStringList& localIdentifiers) {
    if (localIdentifiers.isEmpty()) return;
    QTimer::singleShot(handOffInterval_, this,
                       [this, localIdentifiers] { scanPhotoPairs(localIdentifiers, pairingModeRawValue()); });
}

// ---- Task sheet ----

void VessaPageModel::startTask() {
    if (!task_ || impl_->startingTask) return;
    impl_->startingTask = true;
    // Clears the flag on each way out, the early returns below included.
    const struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{impl_->startingTask};
    // Checked against the state at this moment, so a second press, or an access answer that
    // arrives after the task has changed, starts nothing.
    if (!canStart(*task_) || runner_.isRunning()) return;
    switch (task_->kind) {
        case VessaTaskKind::liveToVessa: {
            if (!outputFolderURL_) return;
            // The run works on copies, so clearing or replacing the pending work on the main
            // thread does not touch it.
            VessaBatchRun::LivePhotos run{pendingLiveAssets_, *outputFolderURL_, lastOutputDirectory_,
                                             restorationStore_};
            // Taken before the call below, which moves run into the body. The order in which
            // arguments are evaluated is not fixed, so reading the size there could find an empty
            // list.
            const auto total = static_cast<std::int64_t>(run.assets.size());
            impl_->runTask(total, kVessaPhasePackingLivePhotos,
                           [run = std::move(run)](VessaBatchRun& batch) { batch.packLivePhotos(run); });
            break;
        }
        case VessaTaskKind::vessaToPhotos: {
            VessaBatchRun::Restores run{pendingVessaFiles_, restorationStore_};
            const auto total = static_cast<std::int64_t>(run.files.size());
            impl_->runTask(total, kVessaPhaseImporting,
                           [run = std::move(run)](VessaBatchRun& batch) { batch.restoreArchives(run); });
            break;
        }
        case VessaTaskKind::pairToVessa: {
            if (!task_->pairScan || !outputFolderURL_) return;
            // Copied, because changeTask notifies listeners before the pairs are read, and a
            // listener may replace the task the scan belongs to.
            const FinderLivePhotoBatchScan scan = *task_->pairScan;
            // The issues of the scan become the first lines of details. Lines of failed items are
            // added behind them, which is the order failureLine counts on.
            impl_->changeTask([&](VessaTask& task) {
                task.skipped = static_cast<std::int64_t>(scan.issues.size());
                task.details = scan.issues;
            });
            VessaBatchRun::Pairs run{scan.pairs, *outputFolderURL_, lastOutputDirectory_};
            const auto total = static_cast<std::int64_t>(run.pairs.size());
            impl_->runTask(total, kVessaPhasePackingPairs,
                           [run = std::move(run)](VessaBatchRun& batch) { batch.packPairs(run); });
            break;
        }
    }
}

bool VessaPageModel::pressStartButton() {
    // Returns true only when the view has to open the folder chooser. The chosen folder can then
    // come back through chooseOutputFolder with startAfterChoosing set, which starts the task.
    switch (taskModel_.startButton()) {
        case VessaTaskModel::StartButton::None: break;
        case VessaTaskModel::StartButton::AllowPhotosAccessAndStart: requestPhotosAccessAndStart(); break;
        case VessaTaskModel::StartButton::ChooseOutputFolderAndStart: return true;
        case VessaTaskModel::StartButton::Start: startTask(); break;
    }
    return false;
}

void VessaPageModel::stopTask() {
    // Only asks for the stop. The task changes later, when the runner calls the stopped handler.
    if (runner_.isRunning()) runner_.cancel();
}

void VessaPageModel::closeTask() {
    if (isBusy()) return;
    impl_->setTask(std::nullopt);
    // Has to come before the held files are opened: several of them become pending work at once,
    // and clearing afterwards would empty it.
    clearPendingWork();
    openHeldFiles();
}

void VessaPageModel::chooseOutputFolder(const QUrl& folder, bool startAfterChoosing) {
    const auto path = toPath(folder);
    if (!path) {
        setLastError("The chosen output folder is not a local folder.");
        return;
    }
    chooseOutputFolder(*path, startAfterChoosing);
}

void VessaPageModel::chooseOutputFolder(const fs::path& folder, bool startAfterChoosing) {
    bool adopted = false;
    try {
        // Stored before it is adopted: when storing throws, the former folder stays in use and
        // nothing is started.
        VessaOutputFolder::storeBookmark(UserDefaults::standard(), folder);
        setOutputFolder(folder.lexically_normal());
        adopted = true;
    } catch (const std::exception& error) {
        setLastError(localizedDescription(error));
    }
    // Starting after a failed choice would write into the folder the user just replaced.
    if (startAfterChoosing && adopted) startTask();
}

// ---- Runs ----

bool VessaPageModel::canStart(const VessaTask& task) const {
    // Has to agree with VessaTaskSheetText::startButton, which offers a plain start on the same
    // terms: at least one item, then Photos access for a restore or an output folder for a pack
    // run.
    if (task.stage != VessaTaskStage::confirm || task.itemCount < 1) return false;
    if (task.kind == VessaTaskKind::vessaToPhotos) return allowsAccess(permission_);
    return outputFolderURL_.has_value();
}

void VessaPageModel::recordItemResult(bool succeeded, const std::string& name,
                                         const std::optional<std::string>& message) {
    // A result that arrives after the task was removed is not counted.
    if (!task_) return;
    if (succeeded) {
        impl_->changeTask([](VessaTask& task) { ++task.succeeded; });
        return;
    }
    impl_->changeTask([](VessaTask& task) { ++task.failed; });
    // Adds exactly one line for each failed item, at the end of details, because failureLine
    // counts back from there by the number of failures. Without a message the default text follows
    // the name.
    impl_->changeTask([&](VessaTask& task) {
        task.details.push_back(name + ": " + message.value_or(kVessaDefaultFailureMessage));
    });
}

void VessaPageModel::setItemFraction(double fraction) {
    impl_->changeTask([fraction](VessaTask& task) { task.setItemFraction(fraction); });
}

void VessaPageModel::applyItemProgress(double fraction, const VessaProgressOrigin& origin) {
    // The origin of the post and the current run number both go into the decision. The task model
    // and the signals follow only when the fraction was applied.
    if (applyItemFraction(task_, fraction, origin, impl_->runGeneration)) impl_->taskDidChange();
}

std::uint64_t VessaPageModel::runGeneration() const { return impl_->runGeneration; }

bool VessaPageModel::isCancellation(const std::exception_ptr& error) { return kestrune::isCancellation(error); }

}  // namespace kestrune

#include "moc_VessaPageModel.cpp"
