// The library's read and write endpoints of ZorvaneShareClient.
#include "share-client/ZorvaneShareClient.hpp"

#include "share-client/ZorvaneLibraryEnvelopes.hpp"
#include "share-wire/ZorvaneShareAnswerDecoding.hpp"
#include "share-client/ZorvaneShareEnvelopes.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <system_error>

namespace kestrune {

namespace {

// Handed to execute as its attempt count, here only by libraryBootstrap; the other reads go
// through requestJSON, which takes no count from this file.
constexpr int readAttempts = 2;
// Allows a write a second attempt, so an endpoint belongs here only if repeating its request does
// no harm. Creates that must not be repeated go through postMutation, which passes 1.
constexpr int writeAttempts = 2;

// The shortest text that reads back as the same double; a whole number keeps one decimal place
// ("90.0"), as the server expects coordinates.
std::string coordinateText(double value) {
    // The shortest form of a double needs at most 24 characters, as in "-1.7976931348623157e+308",
    // so the conversion cannot run out of room and result.ec needs no check.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    // A point or an exponent already marks the text as non-integer, and the "n" catches "nan" and
    // "inf", which must not gain a suffix. So 90 gives "90" and then "90.0", while 12.5 and 1e+30
    // stay as they are.
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
    return text;
}

}  // namespace

// Each write calls this first, so a missing token ends the call with csrfMissing before a body is
// built or a request goes out.
std::string ZorvaneShareClient::requireCsrfToken() const {
    auto token = transport_->csrfToken();
    if (!token) throw ZorvaneShareError::csrfMissing();
    return *token;
}

// For requests that carry a JSON body. setFavorite sends none and therefore sets the token header
// by itself.
HttpHeaders ZorvaneShareClient::jsonMutationHeaders(const std::string& csrfToken) {
    return HttpHeaders{{"Content-Type", "application/json"}, {"X-CSRF-Token", csrfToken}};
}

// Runs execute inside one request scope of the transport and returns the raw answer bytes for the
// caller to decode or ignore. A body of nullopt means the request has none, which differs from the
// two-byte body "{}" that reindexPeople sends.
std::vector<std::uint8_t> ZorvaneShareClient::executeInScope(const Url& url, const std::string& method,
                                                             std::optional<std::vector<std::uint8_t>> body,
                                                             const HttpHeaders& headers, int attempts) {
    return transport_->withRequestScope([&] { return execute(url, method, body, headers, attempts); });
}

// ---- reads ----

ZorvaneLibraryBootstrap ZorvaneShareClient::libraryBootstrap() {
    const auto body = executeInScope(apiURL({"api", "library", "bootstrap"}), "GET", std::nullopt, {}, readAttempts);
    return decodeShareAnswer<ZorvaneLibraryBootstrap>(body);
}

std::vector<ZorvaneShareSpace> ZorvaneShareClient::spaces() {
    return requestJSON<ZorvaneShareEnvelopes::SpacesEnvelope>(std::string_view("/api/spaces"), "GET", false).spaces;
}

std::vector<std::string> ZorvaneShareClient::favoriteItemIDs() {
    return requestJSON<ZorvaneShareEnvelopes::LibraryFavoriteIDsEnvelope>(std::string_view("/api/library/favorites"),
                                                                          "GET", false)
        .itemIDs;
}

std::vector<ZorvaneShareItem> ZorvaneShareClient::recentUploads(int limit) {
    // Digits and a minus sign need no escaping in a query, so plain joining is enough: 50 gives
    // "?limit=50". The string_view below points into this string, which therefore has to be a
    // named local that lives until the request is done.
    const std::string path = "/api/library/recent-uploads?limit=" + std::to_string(limit);
    return requestJSON<ZorvaneShareEnvelopes::ItemsEnvelope>(std::string_view(path), "GET", false).items;
}

std::vector<ZorvaneShareDownloadLink> ZorvaneShareClient::downloadLinks() {
    return requestJSON<ZorvaneLibraryEnvelopes::LibraryLinksEnvelope>(std::string_view("/api/library/download-links"),
                                                                      "GET", false)
        .links;
}

ZorvaneLibraryPeopleResponse ZorvaneShareClient::people() {
    return requestJSON<ZorvaneLibraryPeopleResponse>(std::string_view("/api/library/people"), "GET", false);
}

ZorvaneLibraryPhotosPage ZorvaneShareClient::libraryPhotos(ZorvaneLibrarySort sort, ZorvaneLibraryMediaFilter filter,
                                                           const std::set<std::string>& albums) {
    // Sort and filter are sent on each call, defaults included; only the album list is optional.
    std::vector<std::pair<std::string, std::string>> query = {{"sort", std::string(toString(sort))},
                                                              {"type", std::string(toString(filter))}};
    // An empty set means no album filter, so the parameter is left out altogether instead of being
    // sent with an empty value.
    if (!albums.empty()) {
        // The server splits the list at ","; an id holding one (or an empty id) would name other albums.
        std::string joined;
        // A std::set iterates in sorted order without duplicates, so the same selection gives the
        // same query whatever order it was picked in: "b" and "a" become "a,b".
        for (const auto& album : albums) {
            if (album.empty() || album.find(',') != std::string::npos) {
                // Thrown before the request is made, so one unusable id fails the whole call
                // instead of quietly widening or narrowing the filter.
                throw ZorvaneShareError::invalidResponse("album identifier cannot be used in a filter");
            }
            // Empty ids were refused above, so joined is empty only before the first id, and no
            // leading comma can appear.
            if (!joined.empty()) joined += ',';
            joined += album;
        }
        query.emplace_back("albums", std::move(joined));
    }
    auto envelope =
        requestJSON<ZorvaneShareEnvelopes::LibraryPhotosEnvelope>(apiURL({"api", "library", "photos"}, query), "GET", false);
    return ZorvaneLibraryPhotosPage::fromEnvelope(std::move(envelope));
}

// The album id is passed as a path segment of its own, so apiURL encodes it and a "/" inside it
// cannot change which endpoint is addressed.
std::vector<ZorvaneShareItem> ZorvaneShareClient::personalAlbumItems(const std::string& albumID) {
    return requestJSON<ZorvaneShareEnvelopes::LibraryItemsEnvelope>(
               apiURL({"api", "library", "personal-albums", albumID, "items"}), "GET", false)
        .items;
}

std::vector<ZorvaneShareItem> ZorvaneShareClient::items(const std::string& spaceID,
                                                        const std::optional<std::string>& parentID) {
    std::vector<std::pair<std::string, std::string>> query;
    // The test is for presence, not for content: without a parent the parameter is absent, whereas
    // a parent holding an empty string still adds the pair.
    if (parentID) query.emplace_back("parent_id", *parentID);
    return requestJSON<ZorvaneShareEnvelopes::ItemsEnvelope>(apiURL({"api", "spaces", spaceID, "items"}, query), "GET",
                                                             false)
        .items;
}

std::vector<ZorvaneLibraryMapCluster> ZorvaneShareClient::libraryMap(double north, double south, double east,
                                                                     double west, double zoom) {
    // Zoom takes the same text form as the four edges, so a zoom of 3 is sent as "3.0".
    const Url url = apiURL({"api", "library", "map"}, {{"north", coordinateText(north)},
                                                       {"south", coordinateText(south)},
                                                       {"east", coordinateText(east)},
                                                       {"west", coordinateText(west)},
                                                       {"zoom", coordinateText(zoom)}});
    return requestJSON<ZorvaneLibraryEnvelopes::LibraryMapEnvelope>(url, "GET", false).clusters;
}

// ---- writes ----

void ZorvaneShareClient::updateLibraryPreferences(std::optional<ZorvaneLibrarySort> photosSort,
                                                  std::optional<ZorvaneLibraryMediaFilter> photosFilter,
                                                  std::optional<bool> peopleEnabled,
                                                  std::optional<std::string> peopleMode) {
    const std::string token = requireCsrfToken();
    // Starts as an object because a default json value is null: with no argument set, the body is
    // still "{}".
    nlohmann::json body = nlohmann::json::object();
    if (photosSort) body["photos_sort"] = toString(*photosSort);
    if (photosFilter) body["photos_filter"] = toString(*photosFilter);
    // Tests whether a value was given, not the value itself, so an explicit false is sent and an
    // absent one leaves the key out. The server thus sees just the fields the caller wants
    // changed.
    if (peopleEnabled) body["people_enabled"] = *peopleEnabled;
    if (peopleMode) body["people_mode"] = *peopleMode;
    const auto bytes = jsonRequestBody(body);
    executeInScope(apiURL({"api", "library", "preferences"}), "PUT", bytes, jsonMutationHeaders(token), writeAttempts);
}

void ZorvaneShareClient::updatePerson(const std::string& id, std::optional<std::string> name,
                                      std::optional<bool> pinned) {
    const std::string token = requireCsrfToken();
    nlohmann::json body = nlohmann::json::object();
    // An empty name is still a given name and is sent as ""; only nullopt leaves the key out.
    if (name) body["name"] = *name;
    if (pinned) body["pinned"] = *pinned;
    const auto bytes = jsonRequestBody(body);
    executeInScope(apiURL({"api", "library", "people", id}), "PATCH", bytes, jsonMutationHeaders(token), writeAttempts);
}

void ZorvaneShareClient::reindexPeople() {
    const std::string token = requireCsrfToken();
    executeInScope(apiURL({"api", "library", "people", "reindex"}), "POST", jsonRequestBody(nlohmann::json::object()),
                   jsonMutationHeaders(token), writeAttempts);
}

void ZorvaneShareClient::addItem(const std::string& itemID, const std::string& personalAlbumID) {
    const std::string token = requireCsrfToken();
    // nlohmann reads a list of pairs that start with a string as an object, so this becomes
    // {"item_id": "..."} and not a nested array.
    const auto bytes = jsonRequestBody({{"item_id", itemID}});
    executeInScope(apiURL({"api", "library", "personal-albums", personalAlbumID, "items"}), "POST", bytes,
                   jsonMutationHeaders(token), writeAttempts);
}

void ZorvaneShareClient::setFavorite(const std::string& itemID, bool isFavorite) {
    const std::string token = requireCsrfToken();
    // The wanted state picks the method, PUT to set and DELETE to clear. Both name an end state
    // instead of toggling, so a second attempt after a lost answer arrives at the same result.
    executeInScope(apiURL({"api", "library", "items", itemID, "favorite"}), isFavorite ? "PUT" : "DELETE",
                   std::nullopt, HttpHeaders{{"X-CSRF-Token", token}}, writeAttempts);
}

}  // namespace kestrune
