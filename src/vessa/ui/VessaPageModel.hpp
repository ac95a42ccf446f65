#pragma once

// moc cannot parse the standard library's <compare>, which the core's headers reach.
#ifndef Q_MOC_RUN
#include "platform/ui/OperationRunner.hpp"
#include "archive/FinderLivePhotoPair.hpp"
#include "archive/LivePhotoAsset.hpp"
#include "livephoto/PhotoLibraryAuthorization.hpp"
#include "platform/ui/PhotoImageManager.hpp"
#include "vessa/PairItemProvider.hpp"
#include "vessa/VessaBrowsingSnapshot.hpp"
#include "vessa/VessaBrowsingStore.hpp"
#include "vessa/VessaTask.hpp"
#endif
#include "vessa/ui/VessaTaskModel.hpp"

#include <QImage>
#include <QJSValue>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QQmlEngine;
class QTimer;

namespace kestrune {

class PhotoLibrary;

// The archive side of one window: the Photos permission it knows, the selected Live Photo and its
// preview, the verified archive shown in the Vessa tab, the one batch task (prepared, confirmed,
// run, done), the output folder and the last error. Every entry starts on the main thread and
// publishes there; scans, runs and every file copy run on the runner's worker, and each change of
// the task comes back as one post. At most one scan or run exists at a time.
class VessaPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application for each window")

    // "authorized", "limited", "denied", "restricted", "notDetermined".
    Q_PROPERTY(QString permission READ permission NOTIFY permissionChanged)
    Q_PROPERTY(bool permissionAllowsAccess READ permissionAllowsAccess NOTIFY permissionChanged)
    Q_PROPERTY(bool hasSelectedAsset READ hasSelectedAsset NOTIFY selectedAssetChanged)
    Q_PROPERTY(QString selectedAssetID READ selectedAssetID NOTIFY selectedAssetChanged)
    Q_PROPERTY(QString selectedAssetName READ selectedAssetName NOTIFY selectedAssetChanged)
    // An image: source for the preview (a new address for each new image); empty without one.
    Q_PROPERTY(QString selectedAssetPreview READ selectedAssetPreview NOTIFY selectedAssetPreviewChanged)
    Q_PROPERTY(QUrl archiveURL READ archiveURL NOTIFY archiveURLChanged)
    Q_PROPERTY(QString archiveFileName READ archiveFileName NOTIFY archiveURLChanged)
    // Qualified, so that the QML type information names the type as it is registered.
    Q_PROPERTY(kestrune::VessaTaskModel* task READ task CONSTANT)
    Q_PROPERTY(bool hasTask READ hasTask NOTIFY taskChanged)
    Q_PROPERTY(QUrl outputFolderURL READ outputFolderURL NOTIFY outputFolderURLChanged)
    Q_PROPERTY(QString outputFolderName READ outputFolderName NOTIFY outputFolderURLChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY lastErrorChanged)
    Q_PROPERTY(bool hasLastError READ hasLastError NOTIFY lastErrorChanged)
    // Files handed over while the model was busy, by name, in the order they came.
    Q_PROPERTY(QStringList heldFileNames READ heldFileNames NOTIFY heldFilesChanged)
    Q_PROPERTY(bool isRequestingAccess READ isRequestingAccess NOTIFY isRequestingAccessChanged)
    Q_PROPERTY(int externalOpenRevision READ externalOpenRevision NOTIFY externalOpenRevisionChanged)
    // The archives of the last pack run, as the user has them in the output folder.
    Q_PROPERTY(QList<QUrl> lastOutputURLs READ lastOutputURLs NOTIFY lastOutputURLsChanged)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY isBusyChanged)
    // The pair card's stored choice ("kestrune.finderPairingMode"), as stored and as used:
    // "filename" means filename, anything else metadata. Choosing a mode stores its raw value.
    Q_PROPERTY(QString pairingModeRawValue READ pairingModeRawValue WRITE setPairingModeRawValue NOTIFY
                   pairingModeChanged)
    Q_PROPERTY(PairingMode pairingMode READ pairingMode WRITE setPairingMode NOTIFY pairingModeChanged)
    // "Linux <version> · build <build>".
    Q_PROPERTY(QString versionLine READ versionLine CONSTANT)
    // The pause between a picker's answer and the entry it feeds, in milliseconds (350).
    Q_PROPERTY(int handOffInterval READ handOffInterval WRITE setHandOffInterval NOTIFY handOffIntervalChanged)

public:
    // The pair card's choice as the view compares it.
    enum class PairingMode { Metadata, Filename };
    Q_ENUM(PairingMode)

    static constexpr const char* kPairingModeKey = "kestrune.finderPairingMode";
    static constexpr int kDefaultHandOffInterval = 350;
    // The preview's requested size.
    static constexpr int kPreviewSide = 1400;
    // The image provider's name in "image://<name>/…".
    static constexpr const char* kPreviewProviderName = "kestrune-preview";

    // `library` and `images` must outlive the model. The output folder is read from the user
    // defaults here; no browsing store is bound yet.
    VessaPageModel(PhotoLibrary& library, PhotoImageManager& images, QObject* parent = nullptr);
    ~VessaPageModel() override;

    // The library and decoder the model reads, for the pickers that offer the same library.
    PhotoLibrary& photoLibrary() const { return library_; }
    PhotoImageManager& imageManager() const { return images_; }

    // Lets `engine` show the previews of every view model (selectedAssetPreview).
    static void installImageProvider(QQmlEngine& engine);

    // ---- Published state ----
    QString permission() const;
    bool permissionAllowsAccess() const;
    PhotoLibraryAuthorizationStatus permissionStatus() const { return permission_; }
    bool hasSelectedAsset() const { return selectedAsset_.has_value(); }
    QString selectedAssetID() const;
    QString selectedAssetName() const;
    const std::optional<LivePhotoAsset>& selectedAsset() const { return selectedAsset_; }
    QString selectedAssetPreview() const;
    const QImage& selectedAssetPreviewImage() const { return previewImage_; }
    QUrl archiveURL() const;
    QString archiveFileName() const;
    const std::optional<std::filesystem::path>& archivePath() const { return archiveURL_; }
    // The copy of the tab's archive that the run which made it put into the output folder, as far
    // as this window knows (nothing after a relaunch, or for an archive opened here).
    const std::optional<std::filesystem::path>& archiveUserCopy() const { return archiveUserCopy_; }
    VessaTaskModel* task() { return &taskModel_; }
    bool hasTask() const { return task_.has_value(); }
    const std::optional<VessaTask>& currentTask() const { return task_; }
    // Replaces the task as a whole (the runs and the restore service change it in place).
    void setTask(std::optional<VessaTask> task);
    QUrl outputFolderURL() const;
    QString outputFolderName() const;
    const std::optional<std::filesystem::path>& outputFolder() const { return outputFolderURL_; }
    QString lastError() const;
    bool hasLastError() const { return lastError_.has_value(); }
    const std::optional<std::string>& lastErrorText() const { return lastError_; }
    bool isRequestingAccess() const { return isRequestingAccess_; }
    const std::vector<std::filesystem::path>& heldFiles() const { return heldFiles_; }
    QStringList heldFileNames() const;
    int externalOpenRevision() const { return externalOpenRevision_; }
    QList<QUrl> lastOutputURLs() const;
    const std::vector<std::filesystem::path>& lastOutputs() const { return lastOutputURLs_; }
    // An access request is pending, or the task is preparing or running.
    bool isBusy() const;
    QString pairingModeRawValue() const;
    void setPairingModeRawValue(const QString& value);
    PairingMode pairingMode() const;
    void setPairingMode(PairingMode mode);
    FinderPairingMode resolvedPairingMode() const;
    QString versionLine() const;
    int handOffInterval() const { return handOffInterval_; }
    void setHandOffInterval(int milliseconds);

    // ---- Plain state, for the runs and for tests ----
    const std::vector<LivePhotoAsset>& pendingLiveAssets() const { return pendingLiveAssets_; }
    const std::vector<std::filesystem::path>& pendingVessaFiles() const { return pendingVessaFiles_; }
    const std::vector<std::filesystem::path>& pendingRoots() const { return pendingRoots_; }
    const std::optional<std::filesystem::path>& pendingStaging() const { return pendingStaging_; }
    const std::optional<std::filesystem::path>& lastOutputDirectory() const { return lastOutputDirectory_; }
    const VessaBrowsingSnapshot& browsingSnapshot() const { return browsingSnapshot_; }
    const std::optional<VessaBrowsingStore>& restorationStore() const { return restorationStore_; }
    bool didAttemptBrowsingRestore() const { return didAttemptBrowsingRestore_; }
    // A scan or run is in flight (the handle the sheet's Stop cancels).
    bool hasOperation() const;

    // ---- Permission, selection, preview ----
    // Reads the library's status and restores the selected Live Photo.
    Q_INVOKABLE void refreshPermission();
    // Asks the library for access off the main thread; `then` runs only when access was granted.
    // A second request while one is pending is dropped with its completion.
    void requestPhotosAccess(std::function<void()> then = {});
    // From QML: `then` is a function to call once access was granted (or undefined).
    Q_INVOKABLE void requestPhotosAccess(const QJSValue& then);
    // The sheet's "Allow Photos Access & Start".
    Q_INVOKABLE void requestPhotosAccessAndStart();
    // Re-selects the Live Photo of the browsing snapshot when nothing is selected.
    void restoreSelectedAsset();
    // Requests the asset's 1400 × 1400 preview, cancelling the previous request.
    void loadPreview(const PhotoAsset& asset);

    // ---- Browsing snapshot ----
    Q_INVOKABLE void bindBrowsingStore(const QString& sceneID);
    // Binds to a store under `rootDirectory` instead of the default location (tests).
    void bindBrowsingStore(const std::string& sceneID, const std::optional<std::filesystem::path>& rootDirectory);
    Q_INVOKABLE void restoreBrowsingState();
    Q_INVOKABLE void saveBrowsingSnapshot();
    Q_INVOKABLE void clearPendingWork();
    // The folder for `name` (created); throws the file system's error.
    std::filesystem::path workDirectory(const std::string& name) const;
    // A chooser's error; a cancellation shows nothing.
    void reportImporterError(const std::exception_ptr& error);
    // From QML: the chooser's error text; empty means the user cancelled.
    Q_INVOKABLE void reportImporterError(const QString& errorText);
    // The error banner's close button: the error has been read.
    Q_INVOKABLE void dismissLastError();
    // Returns the stored output folder, or nothing when none is stored or it is no longer a folder.
    std::optional<std::filesystem::path> loadOutputFolderBookmark() const;
    // Picked files need no access grant here: the body simply runs. Kept though uncalled: the named
    // step that the scans and runs are built around.
    template <class Body>
    static auto withSecurityScopedAccess(const std::vector<std::filesystem::path>& urls, Body&& body) {
        (void)urls;
        return body();
    }

    // ---- Inputs ----
    // A file handed over from outside (command line, another launch, a drop): copied into
    // "Imports" and prepared as a restore task waiting in confirm. While the model is busy it is
    // held instead, and opened once the task it waits for has been closed.
    Q_INVOKABLE void openExternalArchive(const QUrl& url);
    void openExternalArchive(const std::filesystem::path& url);
    // Files handed over together: one file as above; several become one restore task, as a drop of
    // several files does. Held as a whole while the model is busy.
    void openExternalArchives(const std::vector<std::filesystem::path>& urls);
    // An archive exported elsewhere in the application: kept, verified and shown. The caller
    // checks isBusy first.
    Q_INVOKABLE void openArchive(const QUrl& url);
    void openArchive(const std::filesystem::path& url);
    Q_INVOKABLE void prepareVessaImport(const QList<QUrl>& urls);
    void prepareVessaImport(const std::vector<std::filesystem::path>& urls);
    Q_INVOKABLE void scanVessaFolder(const QUrl& folder);
    void scanVessaFolder(const std::filesystem::path& folder);
    // Local identifiers of the library, in pick order.
    Q_INVOKABLE void prepareLivePhotoArchive(const QStringList& localIdentifiers);
    void prepareLivePhotoArchive(const std::vector<std::string>& localIdentifiers);
    // `mode` is a pairing-mode raw value ("metadata" or "filename").
    Q_INVOKABLE void scanPairs(const QList<QUrl>& urls, bool fromFolders, const QString& mode);
    void scanPairs(const std::vector<std::filesystem::path>& urls, bool fromFolders, FinderPairingMode mode);
    // Images and videos picked in the library's pair picker, by local identifier.
    Q_INVOKABLE void scanPhotoPairs(const QStringList& localIdentifiers, const QString& mode);
    void scanPhotoPairs(std::vector<std::shared_ptr<PairItemProvider>> providers, FinderPairingMode mode);

    // The pickers' answers, handed to the entries above after handOffInterval (the pairing mode
    // is read when the pause ends). Empty lists do nothing.
    Q_INVOKABLE void handOffLivePhotos(const QStringList& localIdentifiers);
    Q_INVOKABLE void handOffArchiveFiles(const QList<QUrl>& urls);
    Q_INVOKABLE void handOffArchiveFolder(const QUrl& folder);
    Q_INVOKABLE void handOffPairFiles(const QList<QUrl>& urls);
    Q_INVOKABLE void handOffPairFolders(const QList<QUrl>& folders);
    Q_INVOKABLE void handOffPhotoPairs(const QStringList& localIdentifiers);

    // ---- Task sheet ----
    // Starts the run of the prepared task when it can start and nothing else runs.
    Q_INVOKABLE void startTask();
    // The sheet's start button, as task()->startButton() names it: asks for Photos access and
    // then starts, or starts. True when an output folder must be chosen first: the sheet then
    // opens its chooser, whose answer goes to chooseOutputFolder(…, true).
    Q_INVOKABLE bool pressStartButton();
    // Stop: cancels the scan or run in flight, which ends as stopped (or, a scan, removed).
    Q_INVOKABLE void stopTask();
    // Cancel, Done, Escape, a click outside: unless busy, the task goes and its inputs with it.
    Q_INVOKABLE void closeTask();
    // The output-folder chooser's answer: the folder is stored and adopted; with
    // `startAfterChoosing` the task then starts, but only when the folder was adopted (otherwise
    // it stays in confirm with lastError).
    Q_INVOKABLE void chooseOutputFolder(const QUrl& folder, bool startAfterChoosing);
    void chooseOutputFolder(const std::filesystem::path& folder, bool startAfterChoosing);

    // ---- Runs ----
    // Confirm with at least one item, and Photos access (restore) or an output folder (pack).
    bool canStart(const VessaTask& task) const;
    // The task's bookkeeping; both do nothing without a task.
    void recordItemResult(bool succeeded, const std::string& name, const std::optional<std::string>& message = {});
    void setItemFraction(double fraction);
    // A run's progress report: applied only while that run's item is the one in progress, so a
    // value that arrives after its item (or its run) ended changes nothing.
    void applyItemProgress(double fraction, const VessaProgressOrigin& origin);
    // Raised for each run started.
    std::uint64_t runGeneration() const;
    static bool isCancellation(const std::exception_ptr& error);

Q_SIGNALS:
    void permissionChanged();
    void selectedAssetChanged();
    void selectedAssetPreviewChanged();
    void archiveURLChanged();
    void taskChanged();
    void outputFolderURLChanged();
    void lastErrorChanged();
    void isRequestingAccessChanged();
    void externalOpenRevisionChanged();
    void lastOutputURLsChanged();
    void isBusyChanged();
    void pairingModeChanged();
    void handOffIntervalChanged();
    void heldFilesChanged();

private:
    struct Impl;

    void setLastError(const std::optional<std::string>& text);
    void setArchivePath(const std::optional<std::filesystem::path>& path,
                        const std::optional<std::filesystem::path>& userCopy = std::nullopt);
    void setOutputFolder(const std::optional<std::filesystem::path>& folder);
    // Keeps files handed over while busy (each once).
    void holdFiles(const std::vector<std::filesystem::path>& files);
    // Opens the held files once nothing else has the window: not busy and no task.
    void openHeldFiles();

    PhotoLibrary& library_;
    PhotoImageManager& images_;

    PhotoLibraryAuthorizationStatus permission_ = PhotoLibraryAuthorizationStatus::notDetermined;
    std::optional<LivePhotoAsset> selectedAsset_;
    QImage previewImage_;
    std::uint64_t previewRevision_ = 0;
    std::optional<std::filesystem::path> archiveURL_;
    std::optional<std::filesystem::path> archiveUserCopy_;
    std::optional<VessaTask> task_;
    std::optional<std::filesystem::path> outputFolderURL_;
    std::optional<std::string> lastError_;
    bool isRequestingAccess_ = false;
    int externalOpenRevision_ = 0;
    std::vector<std::filesystem::path> lastOutputURLs_;
    std::vector<std::filesystem::path> heldFiles_;

    std::vector<LivePhotoAsset> pendingLiveAssets_;
    std::vector<std::filesystem::path> pendingVessaFiles_;
    std::vector<std::filesystem::path> pendingRoots_;
    std::optional<std::filesystem::path> pendingStaging_;
    std::optional<std::filesystem::path> lastOutputDirectory_;
    std::optional<PhotoImageManager::RequestID> previewRequestID_;
    std::optional<VessaBrowsingStore> restorationStore_;
    std::optional<std::string> restorationSceneID_;
    VessaBrowsingSnapshot browsingSnapshot_;
    bool didAttemptBrowsingRestore_ = false;
    int handOffInterval_ = kDefaultHandOffInterval;
    bool lastBusy_ = false;

    VessaTaskModel taskModel_;
    std::unique_ptr<Impl> impl_;
    // Last, so that it is destroyed first: its destructor cancels and joins the worker.
    OperationRunner runner_;
};

}  // namespace kestrune
