#pragma once

#include "media-cache/ZorvaneMediaMetadata.hpp"
#include "platform/concurrency/Clock.hpp"
#include "platform/concurrency/MainExecutor.hpp"
#include "platform/concurrency/Task.hpp"
#include "platform/net/CookieStore.hpp"
#include "platform/net/HttpCookie.hpp"
#include "platform/net/HttpHeaders.hpp"
#include "platform/net/HttpSession.hpp"
#include "platform/net/Url.hpp"
#include "platform/net/WebViewCookieStore.hpp"
#include "share-wire/WireObject.hpp"
#include "share-client/ZorvaneShareAuthenticatedTransport.hpp"
#include "share-client/ZorvaneShareCredentialOwnership.hpp"
#include "share-wire/ZorvaneShareError.hpp"
#include "share-client/ZorvaneShareSessionCredentials.hpp"
#include "share-client/ZorvaneShareSessionSource.hpp"
#include "share-client/ZorvaneShareSessionVault.hpp"
#include "share-wire/ZorvaneShareSettings.hpp"
#include "share-client/ZorvaneDownloadLinkCreateStore.hpp"
#include "share-client/ZorvaneLibraryBootstrap.hpp"
#include "share-client/ZorvaneLibraryMapCluster.hpp"
#include "share-client/ZorvaneLibraryMediaFilter.hpp"
#include "share-client/ZorvaneLibraryPeopleResponse.hpp"
#include "share-client/ZorvaneLibraryPhotosPage.hpp"
#include "share-client/ZorvaneLibrarySort.hpp"
#include "share-client/ZorvanePersonalAlbum.hpp"
#include "share-client/ZorvaneShareCreatedDownloadLink.hpp"
#include "share-client/ZorvaneShareDownloadLink.hpp"
#include "share-client/ZorvaneShareItem.hpp"
#include "share-client/ZorvaneSharePreviewGate.hpp"
#include "share-client/ZorvaneShareSpace.hpp"
#include "share-client/ZorvaneUploadReceipt.hpp"
#include "sign-in/ZorvanePasskeyCeremonyResponse.hpp"
#include "sign-in/ZorvanePasskeyCreationOptions.hpp"
#include "sign-in/ZorvanePasskeyFinishRequests.hpp"
#include "sign-in/ZorvanePasskeyRegistrationFinishResponse.hpp"
#include "sign-in/ZorvanePasskeySummary.hpp"
#include "transfers/ZorvaneDownloadProgress.hpp"
#include "transfers/ZorvaneOriginalTransfer.hpp"
#include "transfers/ZorvaneUploadBuffers.hpp"
#include "transfers/ZorvaneUploadFinalizeOutcome.hpp"
#include "transfers/ZorvaneUploadLocks.hpp"
#include "transfers/ZorvaneUploadSource.hpp"
#include "transfers/ZorvaneUploadState.hpp"
#include "transfers/ZorvaneUploadStateStore.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrune {

// The one object through which the application talks to the sharing server: it owns the signed-in
// transport and ties the session cookie to this client. Its operations block the calling task and
// may be called from several tasks at once; the callback for the owner runs on the main executor.
//
// A scene client (no isolated cookie) keeps its session in the vault and the web view's store;
// an isolated client (built with the vault's cookie for one load) uses that cookie only and never
// writes or deletes shared storage.
class ZorvaneShareClient {
public:
    struct Dependencies {
        ZorvaneShareSettings settings;
        // The base of every HTTP session the client makes (trusted roots, resolve entries).
        HttpSessionConfiguration sessionConfiguration;
        ZorvaneShareSessionVault& vault;
        // The process-wide shared store; only this client's session cookies are ever removed from it.
        CookieStore& sharedCookies;
        WebViewCookieStore& webViewCookies;
        MainExecutor& mainExecutor;
        // Waits between retried attempts.
        Clock& clock;
        // Whether a cookie has expired.
        CookieStore::DateSource now = &Date::now;
    };

    explicit ZorvaneShareClient(Dependencies dependencies, std::optional<HttpCookie> isolatedSessionCookie = {});
    // Stops the cookie clean-up; a server logout still being sent goes on without the client.
    ~ZorvaneShareClient();
    ZorvaneShareClient(const ZorvaneShareClient&) = delete;
    ZorvaneShareClient& operator=(const ZorvaneShareClient&) = delete;

    const Url& origin() const { return settings_.origin; }
    const ZorvaneShareSettings& settings() const { return settings_; }
    ZorvaneShareAuthenticatedTransport& authenticatedTransport() { return *transport_; }
    bool isIsolated() const { return isolatedSessionCookie_.has_value(); }

    // Posted to the main executor after the session was invalidated and cleared.
    void setOnSessionInvalidated(std::function<void()> callback);

    std::string currentAccountID();
    std::optional<std::string> currentUsername();

    // Session cookie adoption, persistence and clearing.
    void captureSessionCookie();
    bool persistSessionCookie(const HttpCookie& cookie, bool enabled, bool takeBaseline);
    std::optional<HttpCookie> loadSavedSessionCookie();
    void prepareSessionCookie();
    bool webViewHasSessionCookie();
    void importWebSessionCookie(bool takeBaseline);
    void clearSession();
    // Waits until the clean-up of web-view session cookies started by the last clearSession() ended.
    void waitForCookieCleanup();
    // That clean-up, to wait on without the client: ready once it ended, which it does when the
    // client goes; invalid when none was started. Any thread.
    std::shared_future<void> cookieCleanup() const;
    // Invalidates the transport (telling the owner) unless that already happened, then waits for
    // the cookie clean-up.
    void invalidateSession();

    ZorvaneShareSessionCredentials sessionCredentials() const;
    ZorvaneShareCredentialOwnership credentialOwnership() const;

    // The request executor: sends through the transport inside the caller's request scope, returns
    // the body of a 2xx answer, ends the session on 401 or the login page, and retries transient
    // failures within max(1, attempts) attempts.
    std::vector<std::uint8_t> execute(const Url& url, const std::string& method,
                                      std::optional<std::vector<std::uint8_t>> body, const HttpHeaders& headers,
                                      int attempts,
                                      std::uint64_t maxBodyBytes = HttpRequest::defaultMaxBodyBytes);

    // origin + "/" + each segment percent-encoded as one path segment, then the query items
    // (encoded too). An identifier that is empty, "." or ".." is refused with invalidResponse.
    Url apiURL(std::initializer_list<std::string_view> segments,
               const std::vector<std::pair<std::string, std::string>>& queryItems = {}) const;

    // Puts the session from `source` in place for a new generation and lists the spaces.
    std::vector<ZorvaneShareSpace> connect(const ZorvaneShareSessionSource& source);
    std::vector<ZorvaneShareSpace> confirmSessionAndListSpaces();

    // Signs out here and now, then tells the server in the background (best effort), in a task
    // of the process's that the client does not wait for.
    void logout();
    // Waits for the server logout that logout() started, if any.
    void waitForServerLogout();

    // ---- Library, item and account endpoints ----
    // Each reads the CSRF token first when it changes something (csrfMissing, nothing sent),
    // puts identifiers into the path as one encoded segment each, and decodes the answer
    // strictly (invalidResponse). Executor and scope errors pass through unchanged.
    ZorvaneLibraryBootstrap libraryBootstrap();
    // The account's spaces, in the server's order.
    std::vector<ZorvaneShareSpace> spaces();
    // The ids of the account's favourite items.
    std::vector<std::string> favoriteItemIDs();
    // The account's latest uploads, at most `limit` of them.
    std::vector<ZorvaneShareItem> recentUploads(int limit);
    std::vector<ZorvaneShareDownloadLink> downloadLinks();
    ZorvaneLibraryPeopleResponse people();
    ZorvaneLibraryPhotosPage libraryPhotos(ZorvaneLibrarySort sort, ZorvaneLibraryMediaFilter filter,
                                           const std::set<std::string>& albums);
    std::vector<ZorvaneShareItem> personalAlbumItems(const std::string& albumID);
    // The items of a space, or of the folder `parentID` inside it.
    std::vector<ZorvaneShareItem> items(const std::string& spaceID, const std::optional<std::string>& parentID);
    std::vector<ZorvaneLibraryMapCluster> libraryMap(double north, double south, double east, double west, double zoom);
    void updateLibraryPreferences(std::optional<ZorvaneLibrarySort> photosSort,
                                  std::optional<ZorvaneLibraryMediaFilter> photosFilter,
                                  std::optional<bool> peopleEnabled, std::optional<std::string> peopleMode);
    void updatePerson(const std::string& id, std::optional<std::string> name, std::optional<bool> pinned);
    void reindexPeople();
    // Sent once; an answer that leaves open whether the album was made is outcomeUnknown.
    ZorvanePersonalAlbum createPersonalAlbum(const std::string& name);
    void addItem(const std::string& itemID, const std::string& personalAlbumID);
    void setFavorite(const std::string& itemID, bool isFavorite);
    // Sent once with a client key kept on disk until the server created or refused the link, so
    // repeating a create whose outcome is unknown cannot make a second link.
    ZorvaneShareCreatedDownloadLink createDownloadLink(const std::vector<std::string>& itemIDs,
                                                       const std::string& label, std::int64_t expiresIn);
    std::optional<ZorvaneShareItem> spaceCover(const std::string& spaceID);
    void deleteItem(const std::string& id);
    ZorvaneShareItem setSpaceCover(const std::string& spaceID, const std::string& itemID);
    // Whether the server reused an item already in the destination instead of copying.
    bool copyItem(const std::string& itemID, const std::string& destinationSpaceID);
    void revokePasskey(const std::string& id);
    // Whether a usable session cookie exists (no request is sent); false after a sign-out or a
    // cancellation meanwhile, and where no keyring service answers (nothing could be saved).
    // Throws ZorvaneShareSessionKeychain::Unavailable while the keyring is locked.
    bool hasSavedSession();

    // ---- Passkeys of the account ----
    std::vector<ZorvanePasskeySummary> passkeys();
    // Opens a registration ceremony on the server; the platform's passkey prompt and the label
    // between the two steps belong to the caller.
    ZorvanePasskeyCeremonyResponse<ZorvanePasskeyCreationOptions> beginPasskeyRegistration();
    // Sent once: the ceremony it finishes is used up on the server either way.
    ZorvanePasskeyRegistrationFinishResponse finishPasskeyRegistration(
        const ZorvanePasskeyRegistrationFinishRequest& request);
    // The signed address of an item's original on the media host, from the redirect of
    // GET /api/items/<id>/view; nothing is downloaded.
    Url signedMediaViewURL(const std::string& itemID);

    // ---- Previews ----
    // Item previews and preview images are read whole into memory, never past this size.
    static constexpr std::uint64_t maximumPreviewBytes = 32ull << 20;
    // The item's JPEG preview (a thumbnail when asked), 2 attempts; a body that is not JPEG throws
    // invalidResponse("presentation preview is not JPEG data").
    std::vector<std::uint8_t> fetchPresentationPreview(const std::string& itemID, bool thumbnail);
    // The same holding a permit of the process's media gate of four.
    std::vector<std::uint8_t> presentationPreview(const std::string& itemID, bool thumbnail);
    // Asks the server to build the item's preview again (4 attempts); csrfMissing, and nothing
    // sent, without a CSRF token.
    void repairPreview(const std::string& itemID);
    // The item's preview, repaired once after a 404; an item whose preview stayed unavailable is
    // not asked for again for half an hour (the client's date source decides).
    std::vector<std::uint8_t> previewData(const ZorvaneShareItem& item, bool thumbnail);
    // An image at a URL the server handed out, in up to 5 attempts; with `gate`, each attempt holds
    // a permit of it (never across the pauses between attempts). Redirects are followed only to the
    // service's hosts; 403 gives badResponse(403, "preview forbidden"), any other failed status
    // badResponse(status, "preview failed").
    std::vector<std::uint8_t> previewImageData(const Url& url, ZorvaneSharePreviewGate* gate = nullptr);
    // One attempt of previewImageData; the session cookie is prepared first for the primary host.
    std::vector<std::uint8_t> fetchPreviewImageData(const Url& url);
    // previewImageData under the media gate, for URLs on the service's hosts only:
    // invalidResponse("preview URL is not allowed") otherwise, with nothing sent.
    std::vector<std::uint8_t> remoteImageData(const Url& url);

    // ---- Detailed metadata ----
    // One byte range of an original at a signed media URL, on a cookie-free session of its own.
    // A range outside the rules throws ZorvaneMetadataRangeError before any request.
    std::vector<std::uint8_t> readMetadataRange(const Url& url, std::int64_t offset, std::int64_t length,
                                                std::int64_t total);
    // The item's metadata read from at most 1 MiB of its original, in byte ranges.
    ZorvaneMediaMetadata readDetailedMetadata(const ZorvaneShareItem& item);
    // The item's metadata from the server's metadata endpoint, waiting while the server is busy,
    // or from its original when the server has no such endpoint.
    ZorvaneMediaMetadata serverMetadata(const ZorvaneShareItem& item);

    // One POST that is never repeated: a failure that leaves open whether the server acted becomes
    // outcomeUnknown; a refusal (4xx other than 408 and 429, 401) and errors raised before the
    // request went out pass unchanged.
    std::vector<std::uint8_t> postMutation(std::string_view path, std::vector<std::uint8_t> body,
                                           const HttpHeaders& headers);
    // Drops the pending download-link key of `fingerprint` when the server refused the create (4xx).
    void forgetPendingDownloadLinkIfRejected(const std::exception_ptr& error, const std::string& fingerprint);
    ZorvaneDownloadLinkCreateStore& downloadLinkCreateStore() { return downloadLinkCreateStore_; }

    // ---- Transfers ----
    // Where the upload states and the pending download-link key lie: <data home>/KestruneIOS/
    // upload-state, or "KestruneIOS-upload-state" in the private temporary folder when the data
    // home cannot be made.
    static std::filesystem::path transferStoreDirectory();
    ZorvaneUploadStateStore& uploadStore() { return uploadStore_; }
    // One source to one destination uploads at a time, among this client's uploads.
    ZorvaneUploadLocks& uploadLocks() { return uploadLocks_; }
    // The result of an upload the server reports as committed: its item and the server's hash
    // (else the local one). Reports "Stored · SHA-256 " + the hash's first 12 characters + "…" at
    // 1.0 on the main executor (or on `via`). A record without an item id throws invalidResponse.
    ZorvaneUploadFinalizeOutcome committedUploadOutcome(const ZorvaneUploadState& state,
                                                        const std::function<void(const std::string&, double)>& progress);
    ZorvaneUploadFinalizeOutcome committedUploadOutcome(const ZorvaneUploadState& state,
                                                        const std::function<void(const std::string&, double)>& progress,
                                                        MainExecutor& via);

    // Uploads `file` as a new item of the space (inside `parentID` when given) and returns the
    // item with the SHA-256 of the stored bytes, resuming what an earlier attempt of the same
    // source left on the server. The whole upload is one request scope: a sign-out ends it with a
    // cancellation. Progress texts and fractions (0…1) are posted to the main executor in order,
    // and all of them have been delivered when the call returns or throws (unless it was stopped:
    // the rest are dropped). The caller acknowledges the receipt once it has used the outcome; a
    // receipt dropped unacknowledged (a crash) leaves the item for the next upload of the same
    // source to adopt. A file-form source must name `file` itself (std::invalid_argument
    // otherwise, nothing read).
    ZorvaneUploadReceipt upload(const std::filesystem::path& file, const std::string& spaceID,
                                const std::optional<std::string>& parentID, const ZorvaneUploadSource& source,
                                std::function<void(const std::string&, double)> progress);

    // ---- Original downloads and streaming ----
    using ProgressCallback = std::function<void(const std::string& text, double fraction)>;

    // Where verified originals and their part files lie: DirectoryRoots::shareDownloadsFolder(),
    // private (0700). Originals can be large: not in the temporary root, which may be a RAM-backed
    // file system.
    static std::filesystem::path downloadDirectory();
    // The verified original of `item` in one request scope (see downloadVerifiedOriginal).
    std::filesystem::path downloadOriginal(const ZorvaneShareItem& item, const ProgressCallback& progress);
    // Authorizes the item's original, streams it into a new part file (0600) with up to 5
    // attempts that resume by byte range and wait between them on the client's clock, checks its
    // byte length and SHA-256 against what the server declared, and moves it to
    // "<8 characters>-<sanitized name>" beside it, never replacing a file. Progress (text,
    // fraction) is posted to the main executor, transfer reports coalesced. Every failure and a
    // cancellation remove the part file; only a verified file ever gets a final name. Part files
    // left over from a process that was killed are removed after a day.
    std::filesystem::path downloadVerifiedOriginal(const std::string& itemID, const std::string& name,
                                                   const ProgressCallback& progress);
    // The attempts of the transfer into `partFile`; returns the plan of the complete file.
    ZorvaneOriginalTransfer::Plan streamOriginal(const Url& signedURL, const std::filesystem::path& partFile,
                                                 ZorvaneDownloadProgress& progress);
    // The signed media URL of an item's original, from the redirect of
    // GET /api/items/<id>/download (not followed); 5 attempts in the retrying request scope.
    Url authorizeOriginalDownloadWithRetry(const std::string& itemID);
    Url authorizeOriginalDownload(const std::string& itemID);
    // The signed streaming address of an item, from the redirect of GET /api/items/<id>/view (not
    // followed, sent once): https on the media host under "/media/view/", returned unchanged.
    Url streamURL(const std::string& itemID);

private:
    friend class ZorvaneUploadEngine;

    // ---- endpoint helpers ----
    std::string requireCsrfToken() const;
    static HttpHeaders jsonMutationHeaders(const std::string& csrfToken);
    std::vector<std::uint8_t> executeInScope(const Url& url, const std::string& method,
                                             std::optional<std::vector<std::uint8_t>> body, const HttpHeaders& headers,
                                             int attempts);

    // One JSON call in its own request scope (2 attempts); a body that does not decode as T throws
    // invalidResponse with the decoder's text.
    template <class T>
    T requestJSON(const Url& url, const std::string& method, bool csrf) {
        const std::vector<std::uint8_t> body = requestJSONBody(url, method, csrf);
        try {
            return decodeWireRecord<T>(body);
        } catch (const WireDecodingError& error) {
            throw ZorvaneShareError::invalidResponse(error.what());
        }
    }
    template <class T>
    T requestJSON(std::string_view path, const std::string& method, bool csrf) {
        return requestJSON<T>(resolvePath(path), method, csrf);
    }

    std::shared_ptr<HttpSession> makeSession() const;
    Url resolvePath(std::string_view path) const;
    std::vector<std::uint8_t> requestJSONBody(const Url& url, const std::string& method, bool csrf);
    std::vector<HttpCookie> originCookies(const std::shared_ptr<HttpSession>& session) const;
    void selectCookieLocked(std::optional<std::uint64_t> generation, const HttpCookie& cookie);
    void adoptSessionCookie(const std::vector<HttpCookie>& cookies, std::uint64_t generation);
    // With a generation, nothing is written once that generation has ended.
    bool persistSessionCookie(const HttpCookie& cookie, bool enabled, bool takeBaseline,
                              std::optional<std::uint64_t> generation);
    void handleTransportInvalidated();
    void resetForNewSession();
    [[noreturn]] void signedOutEnding(std::uint64_t generation);
    void checkGenerationOnly(std::uint64_t generation) const;
    void startCookieCleanup(std::uint64_t generation, std::set<std::string> values);
    void startServerLogout(std::optional<std::string> csrfToken, std::optional<std::string> accountID,
                           std::string cookieHeader);
    bool isUsable(const HttpCookie& cookie) const;

    const ZorvaneShareSettings settings_;
    const HttpSessionConfiguration baseConfiguration_;
    ZorvaneShareSessionVault& vault_;
    CookieStore& sharedCookies_;
    WebViewCookieStore& webViewCookies_;
    MainExecutor& mainExecutor_;
    Clock& clock_;
    const CookieStore::DateSource now_;
    const std::optional<HttpCookie> isolatedSessionCookie_;
    std::unique_ptr<ZorvaneShareAuthenticatedTransport> transport_;

    // Serialises this client's reads and writes of the vault so that its ownership record
    // follows them in order.
    std::mutex vaultMutex_;
    mutable std::mutex mutex_;
    std::function<void()> onSessionInvalidated_;
    ZorvaneShareSessionCredentials sessionCredentials_;
    ZorvaneShareCredentialOwnership credentialOwnership_;
    // Every session cookie value this client selected since its last completed clean-up: a value
    // the server rotated away must still leave the web view's store at sign-out.
    std::set<std::string> heldSessionValues_;
    std::shared_ptr<Task<void>> cookieCleanupTask_;
    // This client's server logouts, for waitForServerLogout(); the process owns them.
    std::vector<std::weak_ptr<Task<void>>> serverLogoutTasks_;
    // The upload states and, beside them, the pending download-link key; both wiped at sign-out.
    const std::filesystem::path transferDirectory_{transferStoreDirectory()};
    ZorvaneUploadStateStore uploadStore_{transferDirectory_, [now = now_] {
                                             return ZorvaneUploadStateStore::millisecondsSince1970(
                                                 now().secondsSince1970);
                                         }};
    ZorvaneDownloadLinkCreateStore downloadLinkCreateStore_{transferDirectory_};
    ZorvaneUploadLocks uploadLocks_;
    ZorvaneUploadBuffers uploadBuffers_;
};

}  // namespace kestrune
