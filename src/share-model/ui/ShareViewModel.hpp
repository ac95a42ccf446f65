#pragma once

#include "media-cache/ui/ZorvaneSharePreviewContext.hpp"
#include "media-cache/ui/ZorvaneSharePreviewSource.hpp"
#include "share-model/ui/ShareLibrary.hpp"
#include "share-model/ui/ShareServices.hpp"
#include "share-model/ui/ShareOperationContext.hpp"
#include "restoration/ui/SceneRestorationModel.hpp"
#include "platform/ui/MainStateMirror.hpp"
#include "platform/ui/OperationRunner.hpp"
#include "platform/ui/QtMainExecutor.hpp"
#include "share-client/ZorvaneOperationLifecycle.hpp"
#include "share-model/ShareModelRules.hpp"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace kestrune {

struct HttpCookie;
class PhotoLibrary;
class ZorvaneShareClient;
class ZorvaneShareMetadataCache;
class ZorvaneShareSessionSource;
class ZorvanePasskeyLoginClient;
class ZorvaneWebPasskeyLoginClient;


// A window's signed-in sharing library: it implements the session, the library and its calls,
// and writes the operation status. Lives on the main thread; blocking client calls run on worker
// tasks through the model's operation runners, and every write comes back as a post that is
// applied only while its guards (the operation's generation, the account generation, the
// client's session) still hold. Only the window's composition uses it whole; the feature models
// and the sign-in sheets receive the interfaces.
class ShareViewModel : public ShareLibrary {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the window's model")

public:
    using Completion = ShareCompletion;
    using Body = std::function<void(ShareOperationContext&)>;

    explicit ShareViewModel(ShareServices& services, QObject* parent = nullptr);
    // Cancels and waits for every task of the model.
    ~ShareViewModel() override;

    // ---- State ----
    // The operation status's texts, for the model's own code and its tests.
    std::optional<double> progress() const;
    const std::string& statusMessage() const;
    const std::optional<std::string>& errorMessage() const;
    int uploadedCount() const { return uploadedCount_; }
    // Moves on with every operation of the runner that starts, and with every reset.
    ZorvaneOperationLifecycle operationLifecycle() const { return {operations_.generation()}; }
    ZorvaneSharePreviewContext* previewContext() override { return &previewContext_; }
    bool hasOperationTask() const { return operations_.isRunning(); }
    // Workers of the model that have not returned yet, and whether there are any.
    std::size_t runningTaskCount() const { return operations_.runningTaskCount() + overview_.runningTaskCount(); }
    bool hasRunningWork() const { return runningTaskCount() != 0; }
    // Whether an overview pass has not yet ended on the main thread.
    bool isSpaceOverviewRunning() const { return overview_.isRunning(); }

    // Writes of the window's model and of tests; views only read these.
    void setConnected(bool connected);
    void setAuthenticatedAccountID(std::optional<std::string> accountID);
    void setStatusMessage(std::string text);
    void setErrorMessage(std::optional<std::string> text);
    void setProgress(std::optional<double> fraction);

    // The window's restoration state, held weakly.
    void setSceneRestoration(SceneRestorationModel* restoration) { sceneRestoration_ = restoration; }

    // The window's sharing client, made on first use; throws ZorvaneShareSettingsError when the
    // installed settings cannot be used (the next use tries again).
    ZorvaneShareClient& client() override;

    // ---- Operation runner ----
    // Starts `body` on a worker unless an operation runs (then nothing happens at all).
    void runOperation(const std::string& status, bool keepAlive, Body body);
    // Stops the running operation (the overlay's Stop): it ends as "Cancelled", not as a failure,
    // and what it would have handed on is dropped. Nothing while none runs.
    void cancelOperation();
    void restoreSavedSession() override;
    void refresh() override;
    // A runner body: the sign-in that the web sheet finished.
    void completeWebSignIn(ShareOperationContext& context);
    void reloadItems(const std::string& spaceID, Completion completion);
    void loadSpaces(Completion completion) override;
    void refreshSpaceOverview() override;
    void refreshSpaceItems(const std::string& spaceID) override;

    // ---- Sign-in completion ----
    // Runs on a worker: adopts the session and publishes the account. `context` is the runner's
    // when the completion runs as a runner body.
    void completeSignIn(const ZorvaneShareSessionSource& source, ShareOperationContext* context);

    // ---- Favorites ----
    void loadFavorites(Completion completion) override;
    void setFavorite(bool favorite, const std::string& itemID) override;

    // ---- Space overview ----
    void startSpaceOverview();

    // ---- Library reads and edits (direct: no runner, no published state) ----
    void loadLibraryBootstrap(ShareResultHandler<ZorvaneLibraryBootstrap> handler) override;
    void loadLibraryPhotos(ZorvaneLibrarySort sort, ZorvaneLibraryMediaFilter filter, std::set<std::string> albumIDs,
                           ShareResultHandler<ZorvaneLibraryPhotosPage> handler) override;
    void loadRecentUploads(ShareResultHandler<std::vector<ZorvaneShareItem>> handler) override;
    void loadDownloadLinks(ShareResultHandler<std::vector<ZorvaneShareDownloadLink>> handler) override;
    void loadPersonalAlbumItems(std::string albumID, ShareResultHandler<std::vector<ZorvaneShareItem>> handler) override;
    void loadPeople(ShareResultHandler<ZorvaneLibraryPeopleResponse> handler) override;
    // The item clusters of a region, in degrees, at a map zoom level.
    void loadLibraryMap(double north, double south, double east, double west, double zoom,
                        ShareResultHandler<std::vector<ZorvaneLibraryMapCluster>> handler) override;
    void updatePerson(std::string id, std::optional<std::string> name, std::optional<bool> pinned, Completion completion) override;
    void reindexPeople(Completion completion) override;
    void createPersonalAlbum(std::string name, ShareResultHandler<ZorvanePersonalAlbum> handler) override;
    void addItem(std::string itemID, std::string personalAlbumID, Completion completion) override;
    // Stores the Photos order or media filter on the server; an absent one is left as it is.
    void updateLibraryPreferences(std::optional<ZorvaneLibrarySort> sort, std::optional<ZorvaneLibraryMediaFilter> filter,
                                  Completion completion) override;
    // Stores whether the server finds people, and how; the Photos order and filter are left out.
    void updatePeoplePreferences(bool enabled, std::optional<std::string> mode, Completion completion) override;
    // An anonymous link to download the items' originals, valid for `expiresIn` seconds.
    void createDownloadLink(std::vector<std::string> itemIDs, std::string label, std::int64_t expiresIn,
                            ShareResultHandler<ZorvaneShareCreatedDownloadLink> handler) override;
    // A folder is refused as not a regular file, before any request.
    void deleteItem(const ZorvaneShareItem& item, Completion completion) override;
    using ShareLibrary::selectSpace;
    void selectSpace(const std::string& id) override;

    // ---- Cover, copy, delete (through the runner) ----
    void setAlbumCover(const ZorvaneShareItem& item) override;
    void copyItem(const ZorvaneShareItem& item, const ZorvaneShareSpace& destination) override;
    // `completion` runs only when every file was deleted.
    void deleteItems(const std::vector<ZorvaneShareItem>& items, std::function<void()> completion = {}) override;

    // ---- Passkeys: sign-in, the account's list, revoking, the account website ----
    // Signs in with a passkey in the desktop's browser, then completes the sign-in with the
    // session cookie it yields. While an operation runs it does nothing and delivers success at
    // once. It is an operation of the runner and holds isBusy, so a reset cancels it and it
    // publishes nothing afterwards; `completion` still runs. It gets null, or the error:
    // ZorvanePasskeyError (cancelled: the user or the sign-in sheet ended the attempt; shown as
    // "Not connected" without an error, as is a CancellationError from a sign-out meanwhile).
    void signInWithPasskey(Completion completion) override;
    // The window's passkey sign-in clients, made on first use for the client's origin; they throw
    // like client(). The in-app one waits for a platform authenticator this desktop lacks.
    ZorvaneWebPasskeyLoginClient& webPasskeyLoginClient() override;
    ZorvanePasskeyLoginClient& nativePasskeyLoginClient();
    // Replaces `passkeys` with the server's list and refreshes the last-account record. Signed
    // out: notAuthenticated, without a request. A failure leaves the list as it was.
    void loadPasskeys(Completion completion) override;
    // Signed out: notAuthenticated; otherwise unsupported, since creating a passkey needs a
    // platform authenticator this desktop does not have (passkeys are added on the website).
    // Either way before any request.
    void addPasskey(ShareResultHandler<ZorvanePasskeySummary> handler) override;
    // Revokes `passkey` at the server, then drops every summary with its id. Signed out:
    // notAuthenticated, without a request.
    void revokePasskey(const ZorvanePasskeySummary& passkey, Completion completion) override;
    // The last account signed in on this device, which the sign-in sheet greets and whose mode
    // it opens in; nothing when none is stored.
    std::optional<ZorvaneShareLastAccount> lastAccount() const override;
    // The service's account page in the desktop's browser; also while signed out. Whether a
    // browser took it is not reported.
    void openAccountWebsite() override;

    // ---- Item media and saving to Photos (direct calls check the connection first) ----
    // The library saves go into and the cache metadata loads go through: the process's own
    // unless set (tests hand in theirs). Both must outlive the model.
    void setPhotoLibrary(PhotoLibrary& library) { photoLibrary_ = &library; }
    void setMetadataCache(ZorvaneShareMetadataCache& cache) { metadataCache_ = &cache; }
    // The verified original of `item`; `progress` is handed to the client unchanged (its reports
    // arrive on the main thread). A folder is refused as not a regular file, before any request.
    // The handle ends the download: its part file goes, a file that arrived meanwhile is removed,
    // and the handler gets CancellationError.
    ShareCallHandle downloadOriginal(const ZorvaneShareItem& item, DownloadProgress progress,
                                     ShareResultHandler<std::filesystem::path> handler) override;
    // A runner body: the same download, shown in `progress` and the status while the operation is
    // current; then `downloadedURL` and `completion` get the file. Failures are thrown on.
    void downloadOriginal(ShareOperationContext& context, const ZorvaneShareItem& item,
                          std::function<void(const std::filesystem::path&)> completion);
    void downloadOriginalShowingProgress(const ZorvaneShareItem& item,
                                         std::function<void(const std::filesystem::path&)> completion) override;
    // Worker side of both: the connection and kind checks, then the client's download.
    std::filesystem::path downloadOriginalBlocking(ZorvaneShareClient& client, const ZorvaneShareItem& item,
                                                   const DownloadProgress& progress) const;
    // Detailed metadata through the shared cache, bound to the account and account generation of
    // the call: a sign-out or an account change on the way ends it with CancellationError.
    void loadRemoteMetadata(const ZorvaneShareItem& item, ShareResultHandler<ZorvaneMediaMetadata> handler) override;
    // The signed streaming address of a video; anything else, or no session, is unsupportedFile.
    // The handle ends the request; the handler then gets CancellationError.
    ShareCallHandle streamURL(const ZorvaneShareItem& item, ShareResultHandler<Url> handler) override;
    // Saves the items into the photo library through the runner: archives restored as checked Live
    // Photos, images and videos as originals. `completion` gets the ids not saved, once every
    // savable item was tried.
    void saveToPhotos(const std::vector<ZorvaneShareItem>& items,
                      std::function<void(const std::set<std::string>&)> completion = {}) override;
    // Worker side of a save: one new asset that copies the downloaded original of `item`.
    void saveOriginalToPhotos(const ZorvaneShareItem& item, const std::filesystem::path& fileURL);
    // ---- Import from Photos ----
    // Uploads photo library items into `target` (and adds them to its personal album), one after
    // the other, as one runner operation; while another operation runs it waits, looking again
    // every kImportWaitInterval on the services' clock. `completion` runs on the main thread at
    // most once: false when nothing was started (no items, not connected, or disconnected while
    // waiting), else whether any item was imported. It does not run when the operation was
    // cancelled, lost its session or could not make its work folder.
    void importFromPhotos(std::vector<std::string> localIdentifiers, ZorvaneLibraryUploadTarget target,
                          std::function<void(bool)> completion = {}) override;
    static constexpr std::chrono::milliseconds kImportWaitInterval{120};

    // ---- Reset ----
    void resetToSignedOut() override;
    // Ends the session here (the client's logout, which reads and deletes keychain entries and so
    // runs on a worker), then resets to signed out on the main thread. Not a runner operation: a
    // running one never turns it into nothing, and the reset stops it.
    void signOut() override;


    // ---- Previews: the media calls that views make by the hundred ----
    // Blocking calls for workers (never the main thread), run on the model's pool of four media
    // workers in arrival order. They throw notAuthenticated when signed out (and for a folder),
    // CancellationError when the calling task is cancelled or the model is gone, else the client's
    // error unchanged. Each call that asks the server is one of serverWaitCount, and one that timed
    // out puts kRequestTimedOutText on the error line.
    PreviewBytes thumbnailPreviewData(const ZorvaneShareItem& item) const;
    PreviewBytes presentationPreviewData(const ZorvaneShareItem& item) const;
    PreviewBytes previewData(const Url& url) const;
    // The model's side of preview loads, safe from any thread and after the model is gone (then
    // no session is current and every fetch is cancelled).
    std::shared_ptr<const ZorvaneSharePreviewSource> previewSource() const override;
    // Reads the connection, account and generation the model last published (never waiting on
    // the main thread) and the preview cache revision.
    bool isPreviewSessionCurrent(const std::string& accountID, std::uint64_t accountGeneration,
                                 std::uint64_t cacheRevision) const override;

    // ---- Preview views and prefetch: fetches that outlive the model safely ----
    // Made on the main thread, called on workers: they hold the model's media pool, never the model,
    // so a view load or prefetch lane still queued when the window closes ends cancelled.
    ItemPreviewFetcher itemPreviewFetcher() const override;
    URLPreviewFetcher urlPreviewFetcher() const override;
    // Made on the main thread; each reader it gives reads one stream on one cookie-less session of
    // the client's base configuration, on workers. Readers hold the model's media state, never the
    // model: once the window closed they end with CancellationError, signed out with
    // notAuthenticated, before any request.
    StreamRangeFetcher streamRangeFetcher() const override;
    // The client's settings; throws like client() when they cannot be used.
    ZorvaneShareSettings previewSettings() override;

    // Main-thread posts the model and its runners made, for the benchmark's figures.
    std::uint64_t postCount() const { return postCount_ + operations_.postCount() + overview_.postCount(); }

    // The original the last download handed over, as a file URL; empty after a sign-out.
    QUrl downloadedURLValue() const;

private:
    // What workers may read of the main thread's state; the setters keep it.
    struct Session {
        bool isConnected = false;
        std::uint64_t accountGeneration = 0;
        // The authenticated account, for the preview session check.
        std::optional<std::string> accountID;
    };
    using Mirror = MainStateMirror<Session>;

    void post(std::function<void()> work);
    void syncPreviewContext();
    void setAccountGeneration(std::uint64_t generation);
    void setBusy(bool busy);
    // A call to the server starts or ends.
    void beginServerWait();
    void endServerWait();
    void setSpaces(std::vector<ZorvaneShareSpace> spaces);
    void setItems(std::vector<ZorvaneShareItem> items);
    void setSelectedSpaceID(std::optional<std::string> id);
    void setFolderStack(std::vector<ZorvaneShareFolderCrumb> stack);
    void setFavoriteItemIDs(std::set<std::string> ids);
    void setPasskeys(std::vector<ZorvanePasskeySummary> passkeys);
    void setAuthenticatedUsername(std::optional<std::string> username);
    void setDidAttemptAutomaticSessionRestore(bool attempted);
    void setSpaceCoverItems(std::map<std::string, ZorvaneShareItem> covers);
    void setSpaceItemCounts(std::map<std::string, int> counts);
    // The end of the runner's current operation: its outcome, then idle.
    void finishOperation(const std::exception_ptr& error);
    bool isOperationCurrent(std::uint64_t token) const { return operations_.isCurrent(token); }
    // Runs `work` on a worker owned by the model; `completion` gets its outcome on the main thread.
    void startDirect(std::function<void(ZorvaneShareClient&)> work, Completion completion);
    // The same, ended early by the handle it returns: `work` runs under the handle's stop as well
    // as the worker's, and once the handle was used `completion` gets CancellationError (`work`
    // cleans up what it made itself; see downloadOriginal).
    ShareCallHandle startCancellable(std::function<void(ZorvaneShareClient&, std::stop_token)> work,
                                     Completion completion);
    // A direct call that needs a signed-in session and returns the client's answer unchanged.
    template <class T>
    void startRead(std::function<T(ZorvaneShareClient&)> call, ShareResultHandler<T> handler);
    void startEdit(std::function<void(ZorvaneShareClient&)> call, Completion completion);
    // Worker side of loadFavorites(): publishes only while `generation` is current.
    void loadFavoritesWork(ZorvaneShareClient& client, std::uint64_t generation,
                           std::shared_ptr<std::atomic<bool>> applied);
    bool isAccountCurrent(std::uint64_t generation) const {
        return mirror_->read([&](const Session& session) {
            return session.isConnected && session.accountGeneration == generation;
        });
    }
    void sessionRestoreBody(ShareOperationContext& context, bool automatic);
    // Passkeys: the last-account record follows the list (main thread).
    void saveLastAccountPasskeyState();
    // The in-app ceremony; unsupported without a platform authenticator.
    HttpCookie signInWithNativePasskey();
    // The passkey sign-in's end, on the main thread while it is the runner's current operation.
    void finishPasskeySignIn(const std::exception_ptr& error);
    // What metadata loads in the cache's own tasks may reach of the model (held weakly there).
    struct MediaAccess;
    std::shared_ptr<MediaAccess> mediaAccess();
    // Keeps the account id loads compare with; called by every write of it.
    void syncMediaAccess();
    // Stops the loads' requests and waits until none uses the client any more.
    void closeMediaAccess();
    PhotoLibrary& photoLibrary();
    ZorvaneShareMetadataCache& metadataCache();
    // Import from Photos.
    void setUploadedCount(int count);
    void startImport(std::vector<std::string> localIdentifiers, ZorvaneLibraryUploadTarget target,
                     std::function<void(bool)> completion);
    void importBody(ShareOperationContext& context, const std::vector<std::string>& localIdentifiers,
                    const ZorvaneLibraryUploadTarget& target, const std::function<void(bool)>& completion);

    ShareServices& services_;
    QtMainExecutor executor_;
    std::shared_ptr<Mirror> mirror_ = std::make_shared<Mirror>();
    std::unique_ptr<ZorvaneShareClient> client_;

    std::optional<std::string> downloadedURL_;
    int uploadedCount_ = 0;
    std::map<std::string, int> favoriteMutationVersions_;
    ZorvaneSharePreviewContext previewContext_;
    QPointer<SceneRestorationModel> sceneRestoration_;
    // Item media, imports and saving to Photos.
    PhotoLibrary* photoLibrary_ = nullptr;
    ZorvaneShareMetadataCache* metadataCache_ = nullptr;
    std::shared_ptr<MediaAccess> mediaAccess_;

    // While set, the three observed fields sync the preview context only when it ends, so a
    // reset or a sign-in reaches preview loaders as one change.
    bool deferPreviewSync_ = false;
    std::atomic<std::uint64_t> postCount_{0};
    std::set<TransferKeepAlive::Token> keepAliveTokens_;
    // Passkey sign-in clients (before the runners, whose workers may be using them).
    std::unique_ptr<ZorvaneWebPasskeyLoginClient> webPasskeyLoginClient_;
    std::unique_ptr<ZorvanePasskeyLoginClient> nativePasskeyLoginClient_;

    // ---- Previews ----
    // The media pool and what its calls read; shared with the fetches of preview loads, shut down
    // by the destructor before the client it uses goes.
    struct PreviewMedia;
    std::shared_ptr<PreviewMedia> makePreviewMedia();
    // A preview call to the server ended, with its error if it failed.
    void endPreviewWait(const std::exception_ptr& error);
    // The client the media calls use, once made (main thread).
    void publishPreviewClient();
    // Stops the media calls and waits for those running, before the client goes.
    void shutDownPreviewMedia();
    std::shared_ptr<PreviewMedia> previewMedia_ = makePreviewMedia();

    // ---- Workers, last: destroyed first, each runner cancels and joins its workers before
    // anything they use goes. ----
    // The overview pass of the spaces' covers and counts; a new pass supersedes the running one.
    OperationRunner overview_{*this};
    // The one operation that holds isBusy (a passkey sign-in is one too), and beside it the direct
    // calls, the import's wait for a free runner and the browser's opening.
    OperationRunner operations_{*this};
};

}  // namespace kestrune
