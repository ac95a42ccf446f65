/*
 * Converts routes to and from single-member JSON objects and trims a path to the part that is
 * still valid. caseNames supplies the member names for both directions, and carriesID decides in
 * both whether an identifier is written or demanded, so the two stay in step.
 */
#include "restoration/IOSCollectionRoute.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace kestrune {

namespace {

constexpr std::array<std::pair<IOSCollectionRoute::Kind, std::string_view>, 6> caseNames{{
    {IOSCollectionRoute::Kind::personalAlbum, "personalAlbum"},
    {IOSCollectionRoute::Kind::sharedAlbum, "sharedAlbum"},
    {IOSCollectionRoute::Kind::recent, "recent"},
    {IOSCollectionRoute::Kind::links, "links"},
    {IOSCollectionRoute::Kind::map, "map"},
    {IOSCollectionRoute::Kind::people, "people"},
}};

bool carriesID(IOSCollectionRoute::Kind kind) {
    return kind == IOSCollectionRoute::Kind::personalAlbum || kind == IOSCollectionRoute::Kind::sharedAlbum;
}

std::string_view caseName(IOSCollectionRoute::Kind kind) {
    for (const auto& [candidate, name] : caseNames) {
        if (candidate == kind) return name;
    }
    // Reached only for a value outside the enum, since caseNames lists all six kinds.
    return "recent";
}

}  // namespace

nlohmann::json IOSCollectionRoute::toJson() const {
    nlohmann::json value = nlohmann::json::object();
    // An id set on any other kind is dropped here, and fromJson gives such a route an empty id.
    if (carriesID(kind)) value["_0"] = id;
    nlohmann::json route = nlohmann::json::object();
    route[std::string(caseName(kind))] = std::move(value);
    return route;
}

IOSCollectionRoute IOSCollectionRoute::fromJson(const nlohmann::json& json) {
    if (!json.is_object()) throw std::invalid_argument("a collection route is not an object");
    std::optional<IOSCollectionRoute> found;
    for (const auto& [kind, name] : caseNames) {
        const auto member = json.find(name);
        if (member == json.end()) continue;
        // The loop goes on after a match so that {"recent":{},"map":{}} is refused instead of
        // yielding whichever case the table lists first.
        if (found) throw std::invalid_argument("a collection route names more than one case");
        if (!member->is_object()) throw std::invalid_argument("a collection route's value is not an object");
        IOSCollectionRoute route{kind, {}};
        if (carriesID(kind)) {
            const auto identifier = member->find("_0");
            // The end test guards the dereference; an empty string still counts as an identifier.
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

std::vector<IOSCollectionRoute> IOSCollectionRoute::validatedPath(const std::vector<IOSCollectionRoute>& path,
                                                                  const std::set<std::string>& personalAlbumIDs,
                                                                  const std::set<std::string>& sharedAlbumIDs,
                                                                  bool allowsPeople) {
    std::vector<IOSCollectionRoute> valid;
    for (const IOSCollectionRoute& route : path) {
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
        // Standing outside the switch, this break ends the walk over the path, whereas those above
        // leave only the switch. With a personal album that is gone followed by map, the result is
        // empty even though map alone would pass.
        if (!ok) break;
        valid.push_back(route);
    }
    return valid;
}

}  // namespace kestrune
