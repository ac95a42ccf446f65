#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace kestrune {

// One level of the Collections tab's navigation stack.
struct IOSCollectionRoute {
    enum class Kind { personalAlbum, sharedAlbum, recent, links, map, people };

    Kind kind = Kind::recent;
    // The album's identifier for personalAlbum, the space's for sharedAlbum; empty otherwise.
    std::string id;

    static IOSCollectionRoute personalAlbum(std::string albumID) { return {Kind::personalAlbum, std::move(albumID)}; }
    static IOSCollectionRoute sharedAlbum(std::string spaceID) { return {Kind::sharedAlbum, std::move(spaceID)}; }
    static IOSCollectionRoute recent() { return {Kind::recent, {}}; }
    static IOSCollectionRoute links() { return {Kind::links, {}}; }
    static IOSCollectionRoute map() { return {Kind::map, {}}; }
    static IOSCollectionRoute people() { return {Kind::people, {}}; }

    bool operator==(const IOSCollectionRoute&) const = default;
    auto operator<=>(const IOSCollectionRoute&) const = default;

    // {"personalAlbum":{"_0":"<id>"}}, {"sharedAlbum":{"_0":"<id>"}}, {"recent":{}}, {"links":{}} …
    nlohmann::json toJson() const;
    // Exactly one recognised member whose value is an object (with a string "_0" for the album
    // cases); unrecognised members are ignored. Throws std::invalid_argument otherwise.
    static IOSCollectionRoute fromJson(const nlohmann::json& json);

    // The leading routes of `path` that can still be shown: albums that still exist, and the people
    // list only while it is allowed; the walk stops at the first route that cannot.
    static std::vector<IOSCollectionRoute> validatedPath(const std::vector<IOSCollectionRoute>& path,
                                                         const std::set<std::string>& personalAlbumIDs,
                                                         const std::set<std::string>& sharedAlbumIDs,
                                                         bool allowsPeople);
};

}  // namespace kestrune

template <>
struct std::hash<kestrune::IOSCollectionRoute> {
    std::size_t operator()(const kestrune::IOSCollectionRoute& route) const noexcept {
        return std::hash<std::string>()(route.id) * 31 + static_cast<std::size_t>(route.kind);
    }
};
