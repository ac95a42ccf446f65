/*
 * Plays the library's side of the server in memory: fixture methods fill it, handle answers
 * requests from it, and getters return copies to check afterwards. handle settles whether a path
 * is the library's, checks session, CSRF token and body in that order, then locks and calls route,
 * which tries its cases in turn. The other public methods lock mutex_ themselves, while route and
 * its helpers expect it to be held. Items, spaces and albums sit in lookup tables beside lists
 * that keep the order of adding, and both must change together. clock_ is a plain counter, not
 * wall time.
 */
#include "support/ZorvaneLibraryServerState.hpp"

#include "platform/net/Url.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace kestrune::testing {

namespace {

using nlohmann::json;

LibraryResponse jsonAnswer(int status, const json& body) { return {status, body.dump(), "application/json", {}}; }

// Every refusal has the form {"detail": {"code": ..., "message": ...}}, unlike the plain "Not
// Found" text the routes send when handle gives no answer.
LibraryResponse refusal(int status, const std::string& code, const std::string& message) {
    return jsonAnswer(status, json{{"detail", {{"code", code}, {"message", message}}}});
}

// Splits before decoding, so an encoded slash stays inside its segment. "/api/items/a%2Fb" gives
// "api", "items" and "a/b"; a trailing slash adds an empty last segment, which then counts towards
// the path's length.
std::vector<std::string> splitPath(const std::string& path) {
    std::vector<std::string> segments;
    std::size_t start = 1;  // after the leading "/"
    while (start <= path.size()) {
        const std::size_t end = path.find('/', start);
        const std::size_t stop = end == std::string::npos ? path.size() : end;
        segments.push_back(percentDecode(path.substr(start, stop - start)));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return segments;
}

// Also splits before decoding, so an encoded "&" or "=" stays part of its value. A name without
// "=" gets an empty value, and of a repeated name the last one wins: "a=1&b&a=2" gives a = "2" and
// b = "".
std::map<std::string, std::string> splitQuery(const std::string& query) {
    std::map<std::string, std::string> items;
    std::size_t start = 0;
    while (start < query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string pair = query.substr(start, end - start);
        const std::size_t equals = pair.find('=');
        const std::string name = percentDecode(pair.substr(0, equals), true);
        const std::string value = equals == std::string::npos ? "" : percentDecode(pair.substr(equals + 1), true);
        items[name] = value;
        start = end + 1;
    }
    return items;
}

// HEAD counts as reading, so it needs no CSRF token, though route has no case for it.
bool isMutating(const std::string& method) { return method != "GET" && method != "HEAD"; }

// Both sets serve twice: they check the query of the photos route and the values that may be
// stored as preferences.
const std::set<std::string> sorts = {"capture", "saved"};
const std::set<std::string> filters = {"all", "still", "vessa", "video"};

// Missing, empty and malformed values all give nullopt. The whole text must be a number: for "12x"
// strtod stops at the "x", so the result is nullopt and not 12.
std::optional<double> number(const std::map<std::string, std::string>& query, const std::string& name) {
    const auto found = query.find(name);
    if (found == query.end() || found->second.empty()) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(found->second.c_str(), &end);
    if (*end != '\0') return std::nullopt;
    return value;
}

// A record without "media_type" matches "all" and nothing else, as its type reads as an empty
// string.
bool matchesFilter(const json& record, const std::string& filter) {
    if (filter == "all") return true;
    return record.value("media_type", "") == filter;
}

}  // namespace

// The default sort and filter have to be members of the sets above. "people_mode" has no default,
// which is why the people route sends a mode only once one is stored.
ZorvaneLibraryServerState::ZorvaneLibraryServerState(std::string mediaHost)
    : mediaHost_(std::move(mediaHost)),
      preferences_({{"photos_sort", "capture"}, {"photos_filter", "all"}, {"people_enabled", false}}) {}

// Keeping the mount here ties the life of the routes to the state that answers them.
void ZorvaneLibraryServerState::keepRoutes(std::shared_ptr<RouteMount> mount) {
    std::lock_guard lock(mutex_);
    mounts_.push_back(std::move(mount));
}

// Adding a known id again replaces the space and clears its cover, but keeps its place in the
// order.
void ZorvaneLibraryServerState::addSpace(const std::string& id, const std::string& name, const std::string& role,
                                         const std::string& kind) {
    std::lock_guard lock(mutex_);
    if (!spaces_.count(id)) spaceOrder_.push_back(id);
    spaces_[id] = Space{name, kind, role, std::nullopt};
}

// The parent goes into the Item alone and is not written into the record, so a fixture that wants
// "parent_id" in the answers has to put it there. A given "created_at" is kept; otherwise the next
// clock value is used.
void ZorvaneLibraryServerState::addItem(const std::string& spaceID, json item, std::optional<std::string> parentID) {
    std::lock_guard lock(mutex_);
    // Copied out first, because the record is moved away below while the id is still needed. An
    // item without an id throws here.
    const std::string id = item.at("id").get<std::string>();
    item["space_id"] = spaceID;
    if (!item.contains("created_at")) item["created_at"] = ++clock_;
    if (!items_.count(id)) itemOrder_.push_back(id);
    items_[id] = Item{std::move(item), spaceID, std::move(parentID), std::nullopt, std::nullopt};
}

// The item must exist already; at() throws for an unknown id.
void ZorvaneLibraryServerState::setItemContent(const std::string& itemID, ZorvaneItemContent content) {
    std::lock_guard lock(mutex_);
    items_.at(itemID).content = std::move(content);
}

// The callback runs inside the copy request while mutex_ is held, so calls on this state from
// other threads wait until it returns.
void ZorvaneLibraryServerState::setOnItemCopied(
    std::function<void(const std::string& sourceID, const std::string& copyID)> onCopied) {
    std::lock_guard lock(mutex_);
    onItemCopied_ = std::move(onCopied);
}

// Unlike addItem, this makes the id itself and writes the parent into the record as well as into
// the Item. Neither the space nor the parent is checked, so the caller has to do that first.
std::string ZorvaneLibraryServerState::addUploadedItem(const std::string& spaceID,
                                                       const std::optional<std::string>& parentID,
                                                       const std::string& name, const std::string& mime,
                                                       ZorvaneItemContent content) {
    std::lock_guard lock(mutex_);
    const std::string id = "item-" + std::to_string(nextID_++);
    json record = {{"id", id},          {"kind", "file"},
                   {"name", name},      {"mime", mime},
                   {"size", content.size}, {"sha256", content.sha256},
                   {"space_id", spaceID},  {"created_at", ++clock_}};
    if (parentID) record["parent_id"] = *parentID;
    items_[id] = Item{std::move(record), spaceID, parentID, std::nullopt, std::move(content)};
    itemOrder_.push_back(id);
    return id;
}

std::optional<json> ZorvaneLibraryServerState::item(const std::string& itemID) const {
    std::lock_guard lock(mutex_);
    const auto found = items_.find(itemID);
    if (found == items_.end()) return std::nullopt;
    return found->second.record;
}

std::optional<std::string> ZorvaneLibraryServerState::itemSpace(const std::string& itemID) const {
    std::lock_guard lock(mutex_);
    const auto found = items_.find(itemID);
    if (found == items_.end()) return std::nullopt;
    return found->second.spaceID;
}

std::optional<std::string> ZorvaneLibraryServerState::spaceRole(const std::string& spaceID) const {
    std::lock_guard lock(mutex_);
    const auto found = spaces_.find(spaceID);
    if (found == spaces_.end()) return std::nullopt;
    return found->second.role;
}

// nullopt stands for two cases: an item that is not held and an item that has no content.
std::optional<ZorvaneItemContent> ZorvaneLibraryServerState::itemContent(const std::string& itemID) const {
    std::lock_guard lock(mutex_);
    const auto found = items_.find(itemID);
    if (found == items_.end()) return std::nullopt;
    return found->second.content;
}

// The "owner" role makes the vault writable and lets its items show in the photos list. The
// default album is only named here; it has to be added with addPersonalAlbum to appear among the
// albums.
void ZorvaneLibraryServerState::setPersonalVault(const std::string& spaceID, const std::string& defaultAlbumID) {
    // addSpace takes mutex_ itself, so it is called before the lock below.
    addSpace(spaceID, "Personal Vault", "owner", "personal_vault");
    std::lock_guard lock(mutex_);
    vaultSpaceID_ = spaceID;
    defaultAlbumID_ = defaultAlbumID;
}

// Adding a known album again empties it and gives it a new creation time, but keeps its place in
// the order.
void ZorvaneLibraryServerState::addPersonalAlbum(const std::string& id, const std::string& name,
                                                 std::optional<std::int64_t> updatedAt) {
    std::lock_guard lock(mutex_);
    if (!albums_.count(id)) albumOrder_.push_back(id);
    albums_[id] = Album{name, ++clock_, updatedAt, {}};
}

// Unlike the POST route, this checks neither for the item nor for duplicates, and it leaves
// updated_at alone. An unknown album throws.
void ZorvaneLibraryServerState::addItemToPersonalAlbum(const std::string& albumID, const std::string& itemID) {
    std::lock_guard lock(mutex_);
    albums_.at(albumID).itemIDs.push_back(itemID);
}

// When off, the photos route treats an "albums" query as if it were not there: it lists the owned
// items and sends no "albums" member back.
void ZorvaneLibraryServerState::setAppliesAlbumFilters(bool applies) {
    std::lock_guard lock(mutex_);
    appliesAlbumFilters_ = applies;
}

// Replaces the whole object without checks, whereas the PUT route changes single members and
// refuses unknown ones.
void ZorvaneLibraryServerState::setPreferences(json preferences) {
    std::lock_guard lock(mutex_);
    preferences_ = std::move(preferences);
}

void ZorvaneLibraryServerState::addPerson(json person) {
    std::lock_guard lock(mutex_);
    people_.push_back(std::move(person));
}

// itemID must name a held item whenever the map is read, since the route looks its record up with
// at().
void ZorvaneLibraryServerState::addCluster(const std::string& id, double latitude, double longitude, std::int64_t count,
                                           const std::string& itemID) {
    std::lock_guard lock(mutex_);
    clusters_.push_back({id, latitude, longitude, count, itemID});
}

// The space must exist, or at() throws. The item is not checked; the cover route answers null for
// one that is not held.
void ZorvaneLibraryServerState::setCover(const std::string& spaceID, const std::string& itemID) {
    std::lock_guard lock(mutex_);
    spaces_.at(spaceID).coverItemID = itemID;
}

void ZorvaneLibraryServerState::addFavorite(const std::string& itemID) {
    std::lock_guard lock(mutex_);
    favorites_.push_back(itemID);
}

void ZorvaneLibraryServerState::addPasskey(const std::string& id) {
    std::lock_guard lock(mutex_);
    passkeys_.push_back(id);
}

std::string ZorvaneLibraryServerState::addDownloadLink(const std::string& label, std::vector<std::string> itemIDs,
                                                      std::optional<std::string> previewURL) {
    std::lock_guard lock(mutex_);
    // Braced members are evaluated left to right, so the id uses the counter before its step and
    // the key uses it after: with nextID_ at 5 this gives "link-5" and "fixture-6". With clock_
    // going to 11, expires_at becomes 11 + 604800 = 604811.
    Link link{"link-" + std::to_string(nextID_++), "fixture-" + std::to_string(nextID_), std::move(itemIDs), label,
              604800, ++clock_, std::move(previewURL)};
    links_.push_back(link);
    return link.id;
}

std::vector<std::string> ZorvaneLibraryServerState::passkeyIDs() const {
    std::lock_guard lock(mutex_);
    return passkeys_;
}

json ZorvaneLibraryServerState::preferences() const {
    std::lock_guard lock(mutex_);
    return preferences_;
}

std::vector<std::string> ZorvaneLibraryServerState::favorites() const {
    std::lock_guard lock(mutex_);
    return favorites_;
}

std::optional<json> ZorvaneLibraryServerState::person(const std::string& id) const {
    std::lock_guard lock(mutex_);
    for (const auto& person : people_) {
        if (person.at("id") == id) return person;
    }
    return std::nullopt;
}

int ZorvaneLibraryServerState::reindexCount() const {
    std::lock_guard lock(mutex_);
    return reindexCount_;
}

std::vector<std::string> ZorvaneLibraryServerState::personalAlbumIDs() const {
    std::lock_guard lock(mutex_);
    return albumOrder_;
}

std::optional<std::string> ZorvaneLibraryServerState::personalAlbumName(const std::string& id) const {
    std::lock_guard lock(mutex_);
    const auto found = albums_.find(id);
    if (found == albums_.end()) return std::nullopt;
    return found->second.name;
}

// An unknown album and an empty one look the same here; personalAlbumName tells them apart.
std::vector<std::string> ZorvaneLibraryServerState::personalAlbumItems(const std::string& albumID) const {
    std::lock_guard lock(mutex_);
    const auto found = albums_.find(albumID);
    return found == albums_.end() ? std::vector<std::string>{} : found->second.itemIDs;
}

bool ZorvaneLibraryServerState::hasItem(const std::string& itemID) const {
    std::lock_guard lock(mutex_);
    return items_.count(itemID) != 0;
}

// Walks the order list rather than the table, so the ids come in the order the items were added.
std::vector<std::string> ZorvaneLibraryServerState::spaceItems(const std::string& spaceID) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> ids;
    for (const auto& id : itemOrder_) {
        if (items_.at(id).spaceID == spaceID) ids.push_back(id);
    }
    return ids;
}

// nullopt means either an unknown space or one without a cover.
std::optional<std::string> ZorvaneLibraryServerState::spaceCover(const std::string& spaceID) const {
    std::lock_guard lock(mutex_);
    const auto found = spaces_.find(spaceID);
    if (found == spaces_.end()) return std::nullopt;
    return found->second.coverItemID;
}

std::vector<json> ZorvaneLibraryServerState::downloadLinks() const {
    std::lock_guard lock(mutex_);
    std::vector<json> links;
    for (const auto& link : links_) {
        links.push_back({{"id", link.id},
                         {"client_key", link.clientKey},
                         {"item_ids", link.itemIDs},
                         {"label", link.label},
                         {"expires_in", link.expiresIn}});
    }
    return links;
}

// Needs mutex_ held and a known id, as at() throws otherwise; routes check the id first where it
// comes from a request.
json ZorvaneLibraryServerState::itemJson(const std::string& id) const { return items_.at(id).record; }

// Needs mutex_ held and a known album. "updated_at" is always present, as null until the album has
// an update time.
json ZorvaneLibraryServerState::albumJson(const std::string& id) const {
    const Album& album = albums_.at(id);
    json value = {{"id", id},
                  {"name", album.name},
                  {"item_count", album.itemIDs.size()},
                  {"created_at", album.createdAt},
                  {"updated_at", nullptr}};
    if (album.updatedAt) value["updated_at"] = *album.updatedAt;
    return value;
}

// An unknown space counts as not writable. The caller holds mutex_.
bool ZorvaneLibraryServerState::canWrite(const std::string& spaceID) const {
    const auto found = spaces_.find(spaceID);
    return found != spaces_.end() && (found->second.role == "owner" || found->second.role == "editor");
}

// Gives nullopt for a path outside the library, so that the caller can answer it, and a full
// response for everything else, refusals included. Nothing in the state is touched before the
// checks have passed.
std::optional<LibraryResponse> ZorvaneLibraryServerState::handle(const LibraryRequest& request) {
    const std::size_t question = request.target.find('?');
    const std::string path = request.target.substr(0, question);
    const std::string query = question == std::string::npos ? "" : request.target.substr(question + 1);
    const std::vector<std::string> segments = splitPath(path);
    if (segments.size() < 2 || segments[0] != "api") return std::nullopt;
    const std::string& area = segments[1];
    // The spaces and items areas are claimed only in the shapes that route knows.
    // "/api/items/x/view" is taken, while "/api/items/x/download" gives nullopt.
    const bool mine = area == "library" || area == "account" ||
                      (area == "spaces" && segments.size() == 4 && (segments[3] == "items" || segments[3] == "cover")) ||
                      (area == "items" && (segments.size() == 3 ||
                                           (segments.size() == 4 && (segments[3] == "copy-to-space" || segments[3] == "view"))));
    if (!mine) return std::nullopt;

    // Comes before the token and body checks, so a signed-out client sees 401 whatever else is
    // wrong with its request.
    if (!request.signedIn) return refusal(401, "not_authenticated", "Sign in to continue.");
    if (isMutating(request.method)) {
        const auto header = request.headers.find("x-csrf-token");
        // A session without a token refuses all writes; otherwise an absent token and an absent
        // header could pass as equal.
        if (!request.csrfToken || header == request.headers.end() || header->second != *request.csrfToken) {
            return refusal(403, "csrf_failed", "CSRF token missing or invalid");
        }
    }
    // Stays null when the request has no body. The cases in route rely on this: a null value
    // contains no members, is empty and iterates over nothing.
    json body;
    if (!request.body.empty()) {
        const auto type = request.headers.find("content-type");
        // Compares only the beginning, so "application/json; charset=utf-8" is accepted too.
        if (type == request.headers.end() || type->second.rfind("application/json", 0) != 0) {
            return refusal(415, "unsupported_media_type", "Send JSON with Content-Type: application/json");
        }
        // With exceptions turned off, malformed text gives a discarded value, which becomes a 400
        // instead of a throw.
        body = json::parse(request.body, nullptr, false);
        if (body.is_discarded() || !body.is_object()) return refusal(400, "bad_json", "The body is not a JSON object");
    }
    // Held until the response is built, so each request sees and changes the state as one step.
    // The leading "api" is dropped, which makes path[0] the area.
    std::lock_guard lock(mutex_);
    return route(request.method, std::vector<std::string>(segments.begin() + 1, segments.end()), splitQuery(query), body);
}

// Runs with mutex_ held and the request already checked. In the library and account cases the id
// is path[2]; in the spaces and items cases it is path[1].
LibraryResponse ZorvaneLibraryServerState::route(const std::string& method, const std::vector<std::string>& path,
                                                 const std::map<std::string, std::string>& query, const json& body) {
    // Compares verb, length and each segment, with "*" standing for any one segment. PATCH with
    // {"library", "people", "*"} matches /api/library/people/p1 but not /api/library/people.
    auto is = [&](const std::string& verb, std::initializer_list<const char*> shape) {
        if (verb != method || shape.size() != path.size()) return false;
        std::size_t index = 0;
        for (const char* part : shape) {
            if (std::string(part) != "*" && path[index] != part) return false;
            ++index;
        }
        return true;
    };
    // A missing body, a missing member and a member of another type all give nullopt, so callers
    // need a single check.
    auto stringMember = [&](const char* name) -> std::optional<std::string> {
        if (!body.is_object() || !body.contains(name) || !body[name].is_string()) return std::nullopt;
        return body[name].get<std::string>();
    };
    auto unknownItem = [&] { return refusal(404, "not_found", "Item not found"); };
    auto unknownSpace = [&] { return refusal(404, "not_found", "Space not found"); };
    const json ok = {{"ok", true}};

    // --- library reads ---
    if (is("GET", {"library", "bootstrap"})) {
        json albums = json::array();
        for (const auto& id : albumOrder_) albums.push_back(albumJson(id));
        return jsonAnswer(200, {{"personal_vault_space_id", vaultSpaceID_},
                                {"default_personal_album_id", defaultAlbumID_},
                                {"preferences", preferences_},
                                {"personal_albums", albums}});
    }
    if (is("GET", {"library", "photos"})) {
        const auto sort = query.find("sort");
        const auto type = query.find("type");
        // Both sort and type are required: leaving one out is refused just like an unknown value.
        if (sort == query.end() || !sorts.count(sort->second)) return refusal(422, "bad_sort", "Unknown sort");
        if (type == query.end() || !filters.count(type->second)) return refusal(422, "bad_type", "Unknown type");
        // The tokens this server knows, as it answers them; personal albums and spaces apart.
        std::optional<std::set<std::string>> applied;
        std::set<std::string> appliedAlbums, appliedSpaces;
        if (const auto albums = query.find("albums"); albums != query.end() && appliesAlbumFilters_) {
            // From here an empty set differs from no set: it means that a filter was asked for but
            // no token was known, so the list comes out empty instead of showing the whole
            // library.
            applied.emplace();
            std::size_t start = 0;
            // "p:a,s:b" is cut at 0 to 3 and 4 to 7, then start becomes 8 and the loop ends. The
            // "<=" lets an empty value through once, as an empty token that matches nothing.
            while (start <= albums->second.size()) {
                std::size_t end = albums->second.find(',', start);
                if (end == std::string::npos) end = albums->second.size();
                const std::string token = albums->second.substr(start, end - start);
                const std::string id = token.size() > 2 ? token.substr(2) : "";
                // Tokens with an unknown prefix or id are dropped without an error; the client
                // learns which ones counted from "albums" in the answer.
                if (token.rfind("p:", 0) == 0 && albums_.count(id)) {
                    appliedAlbums.insert(id);
                    applied->insert(token);
                } else if (token.rfind("s:", 0) == 0 && spaces_.count(id)) {
                    appliedSpaces.insert(id);
                    applied->insert(token);
                }
                start = end + 1;
            }
        }
        // The applied albums' members, looked up once: a library can hold 100,000 items.
        std::set<std::string> albumMembers;
        for (const auto& album : appliedAlbums) {
            const auto& members = albums_.at(album).itemIDs;
            albumMembers.insert(members.begin(), members.end());
        }
        // Oldest first: the grid shows the newest last.
        const std::string key = sort->second == "capture" ? "capture_time" : "created_at";
        // The pointers stay valid because nothing changes items_ before the answer is built.
        std::vector<std::pair<std::int64_t, const Item*>> listed;
        for (const auto& id : itemOrder_) {
            const Item& item = items_.at(id);
            const auto space = spaces_.find(item.spaceID);
            // Folders, and items whose space was never added, do not appear in the list.
            if (space == spaces_.end() || item.record.value("kind", "") == "folder") continue;
            if (!matchesFilter(item.record, type->second)) continue;
            // A shared album shows its space's items whatever the account's role; otherwise the
            // library is what the account owns.
            const bool owned = space->second.role == "owner";
            if (applied) {
                // Filters add up: an item is listed if an applied album or an applied space holds
                // it. An album counts only for items in owned spaces, so an album member from a
                // space where the account is a viewer needs that space's "s:" token as well.
                const bool inAlbum = owned && albumMembers.count(id);
                if (!inAlbum && !appliedSpaces.count(item.spaceID)) continue;
            } else if (!owned) {
                continue;
            }
            // An item without the sort key counts as 0 and so comes before those with a positive
            // time.
            listed.emplace_back(item.record.value(key, std::int64_t{0}), &item);
        }
        // The stable sort keeps items with equal times in the order they were added, so the answer
        // does not vary.
        std::stable_sort(listed.begin(), listed.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        json items = json::array();
        for (const auto& entry : listed) items.push_back(entry.second->record);
        json answer = {{"items", items}};
        // Sent only when the filter was applied, which lets a client notice a server that ignored
        // it.
        if (applied) answer["albums"] = *applied;
        return jsonAnswer(200, answer);
    }
    if (is("GET", {"library", "favorites"})) return jsonAnswer(200, {{"item_ids", favorites_}});
    if (is("GET", {"library", "recent-uploads"})) {
        std::vector<std::string> ids = itemOrder_;
        ids.erase(std::remove_if(ids.begin(), ids.end(),
                                 [&](const std::string& id) { return items_.at(id).record.value("kind", "") == "folder"; }),
                  ids.end());
        // Newest first, the reverse of the photos list; items with equal times stay in the order
        // of adding.
        std::stable_sort(ids.begin(), ids.end(), [&](const std::string& a, const std::string& b) {
            return items_.at(a).record.value("created_at", std::int64_t{0}) > items_.at(b).record.value("created_at", std::int64_t{0});
        });
        const auto limit = number(query, "limit");
        // A missing, malformed or negative limit leaves the list whole. Fractions are cut off:
        // "2.5" keeps two of five items.
        if (limit && *limit >= 0 && ids.size() > static_cast<std::size_t>(*limit)) ids.resize(static_cast<std::size_t>(*limit));
        json items = json::array();
        for (const auto& id : ids) items.push_back(itemJson(id));
        return jsonAnswer(200, {{"items", items}});
    }
    if (is("GET", {"library", "personal-albums", "*", "items"})) {
        const auto album = albums_.find(path[2]);
        if (album == albums_.end()) return refusal(404, "not_found", "Album not found");
        json items = json::array();
        for (const auto& id : album->second.itemIDs) {
            // Fixtures may put unknown ids into an album; they are skipped here, although
            // item_count still counts them.
            if (items_.count(id)) items.push_back(itemJson(id));
        }
        return jsonAnswer(200, {{"items", items}});
    }
    if (is("GET", {"library", "people"})) {
        json answer = {{"enabled", preferences_.value("people_enabled", false)}, {"people", people_}};
        if (preferences_.contains("people_mode")) answer["mode"] = preferences_["people_mode"];
        return jsonAnswer(200, answer);
    }
    if (is("GET", {"library", "map"})) {
        const auto north = number(query, "north"), south = number(query, "south"), east = number(query, "east"),
                   west = number(query, "west"), zoom = number(query, "zoom");
        // zoom has to be given but does not influence which clusters are chosen.
        if (!north || !south || !east || !west || !zoom) return refusal(422, "bad_region", "north, south, east, west and zoom are required");
        json clusters = json::array();
        for (const auto& cluster : clusters_) {
            // The region's edges belong to it: a cluster exactly at north or west is included.
            if (cluster.latitude > *north || cluster.latitude < *south || cluster.longitude > *east || cluster.longitude < *west) continue;
            clusters.push_back({{"id", cluster.id},
                                {"latitude", cluster.latitude},
                                {"longitude", cluster.longitude},
                                {"count", cluster.count},
                                {"item", itemJson(cluster.itemID)}});
        }
        return jsonAnswer(200, {{"clusters", clusters}});
    }
    if (is("GET", {"library", "download-links"})) {
        json links = json::array();
        for (const auto& link : links_) {
            json value = {{"id", link.id},
                          {"label", link.label},
                          {"created_at", link.createdAt},
                          {"expires_at", link.createdAt + link.expiresIn},
                          {"revoked", 0},
                          {"download_count", 0},
                          {"item_count", link.itemIDs.size()}};
            // Name and type come from the link's first item and are left out when that item is no
            // longer held.
            if (!link.itemIDs.empty() && items_.count(link.itemIDs.front())) {
                const json& first = items_.at(link.itemIDs.front()).record;
                if (first.contains("name")) value["first_name"] = first["name"];
                if (first.contains("mime")) value["first_mime"] = first["mime"];
            }
            if (link.previewURL) value["preview_url"] = *link.previewURL;
            links.push_back(value);
        }
        return jsonAnswer(200, {{"links", links}});
    }

    // --- library writes ---
    if (is("PUT", {"library", "preferences"})) {
        // Changes go into a copy that is stored only after every member has passed.
        // {"photos_sort": "saved", "other": 1} is refused with 422 and leaves the stored sort as
        // it was. An empty body changes nothing and answers 200.
        json next = preferences_;
        for (const auto& [key, value] : body.items()) {
            if (key == "photos_sort" && value.is_string() && sorts.count(value.get<std::string>())) {
                next[key] = value;
            } else if (key == "photos_filter" && value.is_string() && filters.count(value.get<std::string>())) {
                next[key] = value;
            } else if (key == "people_enabled" && value.is_boolean()) {
                next[key] = value;
            } else if (key == "people_mode" && value.is_string()) {
                next[key] = value;
            } else {
                return refusal(422, "bad_preference", "Unknown preference or value: " + key);
            }
        }
        preferences_ = next;
        return jsonAnswer(200, {{"preferences", preferences_}});
    }
    if (is("PATCH", {"library", "people", "*"})) {
        const auto found = std::find_if(people_.begin(), people_.end(), [&](const json& person) { return person.at("id") == path[2]; });
        if (found == people_.end()) return refusal(404, "not_found", "Person not found");
        // Catches both a request without a body and an empty object.
        if (body.empty()) return refusal(422, "nothing_to_change", "Give a name or a pinned flag");
        // Also a copy, so that a refused member leaves the person unchanged.
        json next = *found;
        for (const auto& [key, value] : body.items()) {
            if (key == "name" && value.is_string()) {
                next["name"] = value;
            } else if (key == "pinned" && value.is_boolean()) {
                // The request carries a boolean, but the record stores and returns 1 or 0.
                next["pinned"] = value.get<bool>() ? 1 : 0;
            } else {
                return refusal(422, "bad_person_change", "Unknown member or value: " + key);
            }
        }
        *found = next;
        return jsonAnswer(200, {{"person", next}});
    }
    if (is("POST", {"library", "people", "reindex"})) {
        // Nothing is indexed; the count lets a test see through reindexCount that the request
        // arrived.
        ++reindexCount_;
        return jsonAnswer(202, {{"ok", true}, {"queued", true}});
    }
    if (is("POST", {"library", "personal-albums"})) {
        const auto name = stringMember("name");
        if (!name || name->empty()) return refusal(422, "bad_name", "An album needs a name");
        const std::string id = "album-" + std::to_string(nextID_++);
        albumOrder_.push_back(id);
        // Members are evaluated in order, so clock_ is read after its step and a new album has
        // equal creation and update times.
        albums_[id] = Album{*name, ++clock_, clock_, {}};
        return jsonAnswer(201, {{"album", albumJson(id)}});
    }
    if (is("POST", {"library", "personal-albums", "*", "items"})) {
        const auto album = albums_.find(path[2]);
        if (album == albums_.end()) return refusal(404, "not_found", "Album not found");
        const auto itemID = stringMember("item_id");
        // The size check refuses a body with further members even when item_id itself is fine.
        if (!itemID || body.size() != 1) return refusal(422, "bad_item", "Give exactly one item_id");
        if (!items_.count(*itemID)) return unknownItem();
        auto& members = album->second.itemIDs;
        // Adding an item twice keeps one entry and still answers 200, and the update time moves on
        // either way.
        if (std::find(members.begin(), members.end(), *itemID) == members.end()) members.push_back(*itemID);
        album->second.updatedAt = ++clock_;
        return jsonAnswer(200, ok);
    }
    // Both verbs can be repeated: marking a favorite again or removing one that is not marked
    // changes nothing and answers 200. The item itself must exist.
    if ((is("PUT", {"library", "items", "*", "favorite"}) || is("DELETE", {"library", "items", "*", "favorite"}))) {
        if (!items_.count(path[2])) return unknownItem();
        const auto found = std::find(favorites_.begin(), favorites_.end(), path[2]);
        if (method == "PUT" && found == favorites_.end()) favorites_.push_back(path[2]);
        if (method == "DELETE" && found != favorites_.end()) favorites_.erase(found);
        return jsonAnswer(200, ok);
    }
    if (is("POST", {"library", "download-links"})) {
        // All four members are checked for their types here, so the conversions further down
        // cannot throw.
        if (!body.contains("item_ids") || !body["item_ids"].is_array() || !body.contains("label") || !body["label"].is_string() ||
            !body.contains("expires_in") || !body["expires_in"].is_number_integer() || !body.contains("client_key") ||
            !body["client_key"].is_string()) {
            return refusal(422, "bad_link", "item_ids, label, expires_in and client_key are required");
        }
        std::vector<std::string> ids;
        for (const auto& id : body["item_ids"]) {
            if (!id.is_string()) return refusal(422, "bad_link", "item_ids must be strings");
            if (std::find(ids.begin(), ids.end(), id.get<std::string>()) != ids.end()) {
                return refusal(422, "duplicate_item", "An item is listed twice");
            }
            ids.push_back(id.get<std::string>());
        }
        if (ids.empty()) return refusal(422, "no_items", "Select at least one item.");
        // All ids are checked before anything is stored, so one unknown item means that no link is
        // made.
        for (const auto& id : ids) {
            if (!items_.count(id)) return unknownItem();
        }
        const std::string key = body["client_key"].get<std::string>();
        const std::string label = body["label"].get<std::string>();
        const std::int64_t expiresIn = body["expires_in"].get<std::int64_t>();
        // Shared by a new link (201) and a repeated request (200), so a retry gets the same id,
        // URL and expiry as the first answer.
        auto answer = [&](const Link& link, int status) {
            return jsonAnswer(status, {{"id", link.id},
                                       {"url", "https://" + mediaHost_ + "/d/" + link.id},
                                       {"expires_at", link.createdAt + link.expiresIn},
                                       {"item_count", link.itemIDs.size()},
                                       {"label", link.label}});
        };
        // The client key makes creation repeatable: the same key with the same content returns the
        // link already made, and with other content it is a conflict. The order of the items
        // counts, so ["a", "b"] and then ["b", "a"] under one key gives 409.
        for (const auto& link : links_) {
            if (link.clientKey != key) continue;
            if (link.itemIDs != ids || link.label != label || link.expiresIn != expiresIn) {
                return refusal(409, "client_key_conflict", "This client key belongs to another link");
            }
            return answer(link, 200);
        }
        links_.push_back(Link{"link-" + std::to_string(nextID_++), key, ids, label, expiresIn, ++clock_, std::nullopt});
        return answer(links_.back(), 201);
    }

    // --- account ---
    if (is("POST", {"account", "passkeys", "*", "revoke"})) {
        const auto found = std::find(passkeys_.begin(), passkeys_.end(), path[2]);
        if (found == passkeys_.end()) return refusal(404, "not_found", "Passkey not found");
        // The passkey is gone afterwards, so revoking it a second time answers 404.
        passkeys_.erase(found);
        return jsonAnswer(200, ok);
    }

    // --- spaces and items ---
    if (is("GET", {"spaces", "*", "items"})) {
        if (!spaces_.count(path[1])) return unknownSpace();
        std::optional<std::string> parent;
        if (const auto found = query.find("parent_id"); found != query.end()) {
            const auto folder = items_.find(found->second);
            // The parent has to be a folder in this very space; a folder of another space is
            // answered as if it did not exist.
            if (folder == items_.end() || folder->second.spaceID != path[1] || folder->second.record.value("kind", "") != "folder") {
                return refusal(404, "not_found", "Folder not found");
            }
            parent = found->second;
        }
        json items = json::array();
        for (const auto& id : itemOrder_) {
            const Item& item = items_.at(id);
            // Without a parent_id both sides are compared with nullopt, so only items at the top
            // level are listed. The contents of folders are never mixed in.
            if (item.spaceID == path[1] && item.parentID == parent) items.push_back(item.record);
        }
        return jsonAnswer(200, {{"items", items}});
    }
    if (is("GET", {"spaces", "*", "cover"})) {
        const auto space = spaces_.find(path[1]);
        if (space == spaces_.end()) return unknownSpace();
        const auto& cover = space->second.coverItemID;
        // A cover that names an item not held is answered as null, the same as no cover.
        return jsonAnswer(200, {{"cover", cover && items_.count(*cover) ? itemJson(*cover) : json(nullptr)}});
    }
    if (is("PUT", {"spaces", "*", "cover"})) {
        const auto space = spaces_.find(path[1]);
        if (space == spaces_.end()) return unknownSpace();
        // The role is checked before the body, so a viewer gets 403 even when item_id is missing.
        if (!canWrite(path[1])) return refusal(403, "forbidden", "Only owners and editors may choose the cover");
        const auto itemID = stringMember("item_id");
        if (!itemID) return refusal(422, "bad_item", "Give the item_id of the cover");
        const auto item = items_.find(*itemID);
        // A cover has to come from the space itself; an item held elsewhere is reported as not
        // found.
        if (item == items_.end() || item->second.spaceID != path[1]) return unknownItem();
        space->second.coverItemID = *itemID;
        return jsonAnswer(200, {{"cover", item->second.record}});
    }
    if (is("DELETE", {"items", "*"})) {
        const auto item = items_.find(path[1]);
        if (item == items_.end()) return unknownItem();
        if (!canWrite(item->second.spaceID)) return refusal(403, "forbidden", "Only owners and editors may delete items");
        std::set<std::string> gone = {path[1]};
        // Repeats until a pass finds nothing new, since a child may come up before its parent.
        // With item a in folder z and z in the deleted folder f, a pass that meets a before z adds
        // only z; the next adds a, and the last adds nothing.
        for (bool grew = true; grew;) {  // a folder takes its contents with it
            grew = false;
            for (const auto& [id, other] : items_) {
                if (other.parentID && gone.count(*other.parentID) && gone.insert(id).second) grew = true;
            }
        }
        // Each place that can name an item is cleared along with it: the order list, favorites,
        // albums and covers. The order list matters most, because spaceItems and the listing
        // routes look up its ids with at(), which throws for a missing item.
        for (const auto& id : gone) {
            items_.erase(id);
            itemOrder_.erase(std::remove(itemOrder_.begin(), itemOrder_.end(), id), itemOrder_.end());
            favorites_.erase(std::remove(favorites_.begin(), favorites_.end(), id), favorites_.end());
            for (auto& [albumID, album] : albums_) {
                album.itemIDs.erase(std::remove(album.itemIDs.begin(), album.itemIDs.end(), id), album.itemIDs.end());
            }
            for (auto& [spaceID, space] : spaces_) {
                if (space.coverItemID == id) space.coverItemID.reset();
            }
        }
        return jsonAnswer(200, ok);
    }
    if (is("POST", {"items", "*", "copy-to-space"})) {
        const auto item = items_.find(path[1]);
        if (item == items_.end()) return unknownItem();
        const auto destination = stringMember("destination_space_id");
        if (!destination) return refusal(422, "bad_destination", "Give destination_space_id");
        if (!spaces_.count(*destination)) return unknownSpace();
        if (!canWrite(*destination)) return refusal(403, "forbidden", "Only owners and editors may add items");
        // An item already in the destination is its own result, so no second copy is made.
        if (item->second.spaceID == *destination) return jsonAnswer(200, {{"item_id", path[1]}, {"reused", true}});
        for (const auto& [id, other] : items_) {
            // An earlier copy of the same source is reused, which makes a retry harmless.
            // copiedFrom names the direct source, so a copy made from another copy does not count
            // for the original.
            if (other.spaceID == *destination && other.copiedFrom == path[1]) {
                return jsonAnswer(200, {{"item_id", id}, {"reused", true}});
            }
        }
        const std::string id = "item-" + std::to_string(nextID_++);
        // Starts as a full copy, so created_at and the stored content carry over: both items refer
        // to the same file in the content store.
        Item copy = item->second;
        copy.record["id"] = id;
        copy.record["space_id"] = *destination;
        copy.spaceID = *destination;
        // The source's folder is not in the destination, so the copy lands at the top level.
        copy.parentID.reset();
        copy.copiedFrom = path[1];
        items_[id] = std::move(copy);
        itemOrder_.push_back(id);
        // Called once the copy is stored and listed, and only for a new copy, not for a reused
        // one.
        if (onItemCopied_) onItemCopied_(path[1], id);
        return jsonAnswer(201, {{"item_id", id}, {"reused", false}});
    }
    if (is("GET", {"items", "*", "view"})) {
        if (!items_.count(path[1])) return unknownItem();
        LibraryResponse answer{303, "", "text/plain", {}};
        // The id was decoded when the path was split, so it is encoded again for the URL. The
        // query is a fixed text, the same for every item.
        answer.headers.emplace_back("Location", "https://" + mediaHost_ + "/media/view/" + percentEncode(path[1]) +
                                                    "?exp=1900000000&sig=c2lnbmVk");
        return answer;
    }
    // Reached by claimed paths that no case matched. A known path with the wrong verb ends here
    // too: POST to library/photos gives 405, while an unknown GET gives 404.
    return refusal(method == "GET" ? 404 : 405, "no_route", "No such library route");
}

}  // namespace kestrune::testing
