#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace kestrune {

// One level of the Collections tab's navigation stack.
struct CollectionRoute {
    enum class Kind { personalAlbum, sharedAlbum, recent, links, map, people };

    Kind kind = Kind::recent;
    // The album's identifier for personalAlbum, the space's for sharedAlbum; empty otherwise.
    std::string id;

    static CollectionRoute personalAlbum(std::string albumID) { return {Kind::personalAlbum, std::move(albumID)}; }
    static CollectionRoute sharedAlbum(std::string spaceID) { return {Kind::sharedAlbum, std::move(spaceID)}; }
    static CollectionRoute recent() { return {Kind::recent, {}}; }
    static CollectionRoute links() { return {Kind::links, {}}; }
    static CollectionRoute map() { return {Kind::map, {}}; }
    static CollectionRoute people() { return {Kind::people, {}}; }

    bool operator==(const CollectionRoute&) const = default;
    auto operator<=>(const CollectionRoute&) const = default;

    // {"personalAlbum":{"_0":"<id>"}}, {"sharedAlbum":{"_0":"<id>"}}, {"recent":{}}, {"links":{}} …
    nlohmann::json toJson() const;
    // Exactly one recognised member whose value is an object (with a string "_0" for the album
    // cases); unrecognised members are ignored. Throws std::invalid_argument otherwise.
    static CollectionRoute fromJson(const nlohmann::json& json);

    // The leading routes of `path` that can still be shown: albums that still exist, and the people
    // list only while it is allowed; the walk stops at the first route that cannot.
    static std::vector<CollectionRoute> validatedPath(const std::vector<CollectionRoute>& path,
                                                         const std::set<std::string>& personalAlbumIDs,
                                                         const std::set<std::string>& sharedAlbumIDs,
                                                         bool allowsPeople);
};

}  // namespace kestrune

template <>
struct std::hash<kestrune::CollectionRoute> {
    std::size_t operator()(const kestrune::CollectionRoute& route) const noexcept {
        return std::hash<std::string>()(route.id) * 31 + static_cast<std::size_t>(route.kind);
    }
};
