#pragma once

#include "support/ZorvaneItemContentStore.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kestrune::testing {

class RouteMount;

// One request as the library routes see it, independent of the HTTP server that received it.
struct LibraryRequest {
    std::string method;
    // The request target exactly as received: percent-encoded path and query.
    std::string target;
    // Header names in lower case.
    std::map<std::string, std::string> headers;
    std::string body;
    // Whether the request carried the cookie of a live session, and that session's CSRF token.
    bool signedIn = false;
    std::optional<std::string> csrfToken;
};

struct LibraryResponse {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
};

// The library of one signed-in account as a real sharing server keeps it: spaces with their
// items and folders, personal albums, favourites, preferences, people, map clusters, download
// links and space covers. It refuses what a real server refuses: a missing session (401), a
// mutating call without the session's CSRF token (403 "csrf_failed"), a write to a space whose
// role does not allow it (403), an unknown id (404) and a malformed body (400), so a client that
// sends a wrong request fails its test. Thread-safe; mount it on a test server with handle().
//
// GET /api/library/photos lists the owned spaces' items (folders left out) oldest first by the
// sort key. Its "albums" are tokens, "p:" + a personal album's id or "s:" + a space's id; it keeps
// the items of the named albums and spaces and answers the tokens it knew as "albums".
class ZorvaneLibraryServerState {
public:
    // `mediaHost` is where GET /api/items/<id>/view redirects to.
    explicit ZorvaneLibraryServerState(std::string mediaHost);

    // Keeps the routes mounted for this state until it goes (mountLibraryRoutes hands them over).
    void keepRoutes(std::shared_ptr<RouteMount> mount);

    // --- Fixtures ---
    void addSpace(const std::string& id, const std::string& name, const std::string& role,
                  const std::string& kind = "gallery");
    // `item` is the wire record (at least "id" and "kind"); it is stored in `spaceID`, inside the
    // folder `parentID` when given. "space_id" is filled in.
    void addItem(const std::string& spaceID, nlohmann::json item, std::optional<std::string> parentID = {});
    // The item's bytes, kept in an item content store (copies of the item share them).
    void setItemContent(const std::string& itemID, ZorvaneItemContent content);
    // Told of each new copy (POST /api/items/<id>/copy-to-space), so that routes serving an item's
    // media from elsewhere serve the copy's too. Runs under the library's lock: it must not call
    // back into the library.
    void setOnItemCopied(std::function<void(const std::string& sourceID, const std::string& copyID)> onCopied);
    // A new file item made from an upload: a fresh id, the name, mime, size and sha256 of the
    // content, in `spaceID` (inside `parentID` when given). Returns its id.
    std::string addUploadedItem(const std::string& spaceID, const std::optional<std::string>& parentID,
                                const std::string& name, const std::string& mime, ZorvaneItemContent content);
    // The personal vault space (added as an owned space) and the default personal album.
    void setPersonalVault(const std::string& spaceID, const std::string& defaultAlbumID);
    void addPersonalAlbum(const std::string& id, const std::string& name, std::optional<std::int64_t> updatedAt = {});
    void addItemToPersonalAlbum(const std::string& albumID, const std::string& itemID);
    void setPreferences(nlohmann::json preferences);
    // Off: GET /api/library/photos ignores "albums" and answers without it, as an older server does.
    void setAppliesAlbumFilters(bool applies);
    void addPerson(nlohmann::json person);
    void addCluster(const std::string& id, double latitude, double longitude, std::int64_t count,
                    const std::string& itemID);
    void addFavorite(const std::string& itemID);
    // The space's cover, as an owner would have chosen it.
    void setCover(const std::string& spaceID, const std::string& itemID);
    void addPasskey(const std::string& id);
    // A download link the account created before, listed with `previewURL` when given. Returns its id.
    std::string addDownloadLink(const std::string& label, std::vector<std::string> itemIDs,
                                std::optional<std::string> previewURL = {});

    // --- What the server keeps ---
    nlohmann::json preferences() const;
    std::vector<std::string> favorites() const;
    std::optional<nlohmann::json> person(const std::string& id) const;
    int reindexCount() const;
    std::vector<std::string> personalAlbumIDs() const;
    std::optional<std::string> personalAlbumName(const std::string& id) const;
    std::vector<std::string> personalAlbumItems(const std::string& albumID) const;
    bool hasItem(const std::string& itemID) const;
    std::optional<nlohmann::json> item(const std::string& itemID) const;
    // The space an item is in.
    std::optional<std::string> itemSpace(const std::string& itemID) const;
    // The signed-in account's role in a space ("owner", "editor", "viewer"…), none for an unknown space.
    std::optional<std::string> spaceRole(const std::string& spaceID) const;
    std::optional<ZorvaneItemContent> itemContent(const std::string& itemID) const;
    std::vector<std::string> spaceItems(const std::string& spaceID) const;
    std::optional<std::string> spaceCover(const std::string& spaceID) const;
    // Every created link as {"id", "client_key", "item_ids", "label", "expires_in"}.
    std::vector<nlohmann::json> downloadLinks() const;
    std::vector<std::string> passkeyIDs() const;

    // Answers a request to one of the library routes; nullopt for any other path.
    std::optional<LibraryResponse> handle(const LibraryRequest& request);

private:
    struct Item {
        nlohmann::json record;
        std::string spaceID;
        std::optional<std::string> parentID;
        // The item it was copied from, so a second copy to the same space is reused.
        std::optional<std::string> copiedFrom;
        std::optional<ZorvaneItemContent> content;
    };
    struct Space {
        std::string name;
        std::string kind;
        std::string role;
        std::optional<std::string> coverItemID;
    };
    struct Album {
        std::string name;
        std::int64_t createdAt = 0;
        std::optional<std::int64_t> updatedAt;
        std::vector<std::string> itemIDs;
    };
    struct Link {
        std::string id;
        std::string clientKey;
        std::vector<std::string> itemIDs;
        std::string label;
        std::int64_t expiresIn = 0;
        std::int64_t createdAt = 0;
        std::optional<std::string> previewURL;
    };
    struct Cluster {
        std::string id;
        double latitude = 0;
        double longitude = 0;
        std::int64_t count = 0;
        std::string itemID;
    };

    LibraryResponse route(const std::string& method, const std::vector<std::string>& path,
                          const std::map<std::string, std::string>& query, const nlohmann::json& body);
    nlohmann::json itemJson(const std::string& id) const;
    nlohmann::json albumJson(const std::string& id) const;
    bool canWrite(const std::string& spaceID) const;

    const std::string mediaHost_;
    mutable std::mutex mutex_;
    std::map<std::string, Space> spaces_;
    std::vector<std::string> spaceOrder_;
    std::map<std::string, Item> items_;
    std::vector<std::string> itemOrder_;
    std::string vaultSpaceID_;
    std::string defaultAlbumID_;
    std::map<std::string, Album> albums_;
    std::vector<std::string> albumOrder_;
    nlohmann::json preferences_;
    std::vector<std::string> favorites_;
    std::vector<nlohmann::json> people_;
    int reindexCount_ = 0;
    bool appliesAlbumFilters_ = true;
    std::vector<Cluster> clusters_;
    std::vector<Link> links_;
    std::vector<std::string> passkeys_;
    std::int64_t clock_ = 1700000000;
    int nextID_ = 1;
    std::function<void(const std::string&, const std::string&)> onItemCopied_;
    // Last, so that they go first (see RouteMount).
    std::vector<std::shared_ptr<RouteMount>> mounts_;
};

}  // namespace kestrune::testing
