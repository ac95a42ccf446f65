#pragma once

#include "media-cache/ZorvaneMediaMetadata.hpp"
#include "media-cache/ZorvaneStreamRangeSession.hpp"
#include "platform/net/Url.hpp"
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
#include "share-model/ui/ShareCallHandle.hpp"
#include "share-model/ui/ShareResult.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrune {

// The library's direct reads and edits: each call asks the server once on a worker, needs a
// signed-in session, publishes nothing itself and hands its outcome to the main thread once.
// Feature models depend on this rather than on the sharing model that implements it.
class ShareLibraryCalls {
public:
    using Completion = ShareCompletion;
    // A download's reports: the text to show and the fraction done.
    using DownloadProgress = std::function<void(const std::string& text, double fraction)>;
    // Reads of one video stream, in byte ranges of its signed address (see ZorvaneStreamRangeSession).
    using StreamRangeReader = std::function<ZorvaneStreamRangeSession::Range(std::int64_t offset, std::int64_t length)>;
    using StreamRangeFetcher = std::function<StreamRangeReader(const Url& signedURL)>;

    virtual void loadLibraryBootstrap(ShareResultHandler<ZorvaneLibraryBootstrap> handler) = 0;
    virtual void loadLibraryPhotos(ZorvaneLibrarySort sort, ZorvaneLibraryMediaFilter filter,
                                   std::set<std::string> albumIDs, ShareResultHandler<ZorvaneLibraryPhotosPage> handler) = 0;
    virtual void loadRecentUploads(ShareResultHandler<std::vector<ZorvaneShareItem>> handler) = 0;
    virtual void loadDownloadLinks(ShareResultHandler<std::vector<ZorvaneShareDownloadLink>> handler) = 0;
    virtual void loadPersonalAlbumItems(std::string albumID, ShareResultHandler<std::vector<ZorvaneShareItem>> handler) = 0;
    virtual void loadPeople(ShareResultHandler<ZorvaneLibraryPeopleResponse> handler) = 0;
    // The item clusters of a region, in degrees, at a map zoom level.
    virtual void loadLibraryMap(double north, double south, double east, double west, double zoom,
                                ShareResultHandler<std::vector<ZorvaneLibraryMapCluster>> handler) = 0;
    virtual void updatePerson(std::string id, std::optional<std::string> name, std::optional<bool> pinned,
                              Completion completion) = 0;
    virtual void reindexPeople(Completion completion) = 0;
    virtual void createPersonalAlbum(std::string name, ShareResultHandler<ZorvanePersonalAlbum> handler) = 0;
    virtual void addItem(std::string itemID, std::string personalAlbumID, Completion completion) = 0;
    // Stores the Photos order or media filter on the server; an absent one is left as it is.
    virtual void updateLibraryPreferences(std::optional<ZorvaneLibrarySort> sort,
                                          std::optional<ZorvaneLibraryMediaFilter> filter, Completion completion) = 0;
    // Stores whether the server finds people, and how; the Photos order and filter are left out.
    virtual void updatePeoplePreferences(bool enabled, std::optional<std::string> mode, Completion completion) = 0;
    // An anonymous link to download the items' originals, valid for `expiresIn` seconds.
    virtual void createDownloadLink(std::vector<std::string> itemIDs, std::string label, std::int64_t expiresIn,
                                    ShareResultHandler<ZorvaneShareCreatedDownloadLink> handler) = 0;
    // A folder is refused as not a regular file, before any request.
    virtual void deleteItem(const ZorvaneShareItem& item, Completion completion) = 0;

    // The verified original of `item`; `progress` reports arrive on the main thread. A folder is
    // refused as not a regular file, before any request. The handle ends the download: its part
    // file goes, a file that arrived meanwhile is removed, and the handler gets CancellationError.
    virtual ShareCallHandle downloadOriginal(const ZorvaneShareItem& item, DownloadProgress progress,
                                             ShareResultHandler<std::filesystem::path> handler) = 0;
    // Detailed metadata through the shared cache, bound to the account and account generation of
    // the call: a sign-out or an account change on the way ends it with CancellationError.
    virtual void loadRemoteMetadata(const ZorvaneShareItem& item, ShareResultHandler<ZorvaneMediaMetadata> handler) = 0;
    // The signed streaming address of a video; anything else, or no session, is unsupportedFile.
    // The handle ends the request; the handler then gets CancellationError.
    virtual ShareCallHandle streamURL(const ZorvaneShareItem& item, ShareResultHandler<Url> handler) = 0;
    // Made on the main thread; each reader it gives reads one stream on workers, and ends with
    // CancellationError once the window closed, or notAuthenticated signed out, before any request.
    virtual StreamRangeFetcher streamRangeFetcher() const = 0;

protected:
    ~ShareLibraryCalls() = default;
};

}  // namespace kestrune
