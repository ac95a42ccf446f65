/*
 * Turns navigation routes into single-member JSON objects and back, and cuts a path down to the
 * part that can still be shown. Writing and reading share one table of kinds and names, so a new
 * kind needs an entry there: without one it would be written as "recent". Reading throws on
 * malformed input, while trimming drops routes silently.
 */
#include "restoration/CollectionRoute.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace kestrune {

namespace {

// These strings are the stored member names. After renaming one, routes saved under the old name
// no longer load, because fromJson() finds no case and throws.
constexpr std::array<std::pair<CollectionRoute::Kind, std::string_view>, 6> caseNames{{
    {CollectionRoute::Kind::personalAlbum, "personalAlbum"},
    {CollectionRoute::Kind::sharedAlbum, "sharedAlbum"},
    {CollectionRoute::Kind::recent, "recent"},
    {CollectionRoute::Kind::links, "links"},
    {CollectionRoute::Kind::map, "map"},
    {CollectionRoute::Kind::people, "people"},
}};

bool carriesID(CollectionRoute::Kind kind) {
    return kind == CollectionRoute::Kind::personalAlbum || kind == CollectionRoute::Kind::sharedAlbum;
}

std::string_view caseName(CollectionRoute::Kind kind) {
    for (const auto& [candidate, name] : caseNames) {
        if (candidate == kind) return name;
    }
    return "recent";
}

}  // namespace

nlohmann::json CollectionRoute::toJson() const {
    nlohmann::json value = nlohmann::json::object();
    // An id on any other kind is not written, so a map route carrying "x" becomes {"map":{}} and
    // reads back with an empty id.
    if (carriesID(kind)) value["_0"] = id;
    nlohmann::json route = nlohmann::json::object();
    route[std::string(caseName(kind))] = std::move(value);
    return route;
}

CollectionRoute CollectionRoute::fromJson(const nlohmann::json& json) {
    if (!json.is_object()) throw std::invalid_argument("a collection route is not an object");
    std::optional<CollectionRoute> found;
    // The loop walks the table rather than the object's members, which is why unknown members pass
    // unnoticed. It goes on after a match so that {"map":{},"recent":{}} is refused instead of
    // depending on table order.
    for (const auto& [kind, name] : caseNames) {
        const auto member = json.find(name);
        if (member == json.end()) continue;
        if (found) throw std::invalid_argument("a collection route names more than one case");
        if (!member->is_object()) throw std::invalid_argument("a collection route's value is not an object");
        CollectionRoute route{kind, {}};
        if (carriesID(kind)) {
            const auto identifier = member->find("_0");
            if (identifier == member->end() || !identifier->is_string()) {
                throw std::invalid_argument("an album route has no identifier");
            }
            route.id = identifier->get<std::string>();
        }
        found = std::move(route);
    }
    if (!found) throw std::invalid_argument("a collection route names no case");
    return std::move(*found);
}

std::vector<CollectionRoute> CollectionRoute::validatedPath(const std::vector<CollectionRoute>& path,
                                                                  const std::set<std::string>& personalAlbumIDs,
                                                                  const std::set<std::string>& sharedAlbumIDs,
                                                                  bool allowsPeople) {
    std::vector<CollectionRoute> valid;
    for (const CollectionRoute& route : path) {
        bool ok = true;
        switch (route.kind) {
            case Kind::personalAlbum:
                ok = personalAlbumIDs.contains(route.id);
                break;
            case Kind::sharedAlbum:
                ok = sharedAlbumIDs.contains(route.id);
                break;
            case Kind::people:
                ok = allowsPeople;
                break;
            case Kind::recent:
            case Kind::links:
            case Kind::map:
                break;
        }
        // This leaves the loop, not just the switch, since later routes sit on top of the one that
        // failed. With people disallowed, the path people, map gives an empty result, not map
        // alone.
        if (!ok) break;
        valid.push_back(route);
    }
    return valid;
}

}  // namespace kestrune
