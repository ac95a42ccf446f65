#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace kestrune {

// A space of the sharing server: a gallery, an album or the personal vault.
struct ZorvaneShareSpace {
    std::string id;
    std::string name;
    // "kind", else "type", else "space_type", else "gallery".
    std::string kind;
    // The signed-in account's role in the space ("owner", "editor", ...).
    std::string role;

    // Whether it holds photos as a shared album (isSharedAlbumKind).
    bool isSharedAlbum() const;
    // Only owners and editors change a space; the role is compared exactly as the server sent it.
    bool canEdit() const;

    // Throws WireDecodingError.
    static ZorvaneShareSpace fromJson(const nlohmann::json& value, const std::string& path);

    bool operator==(const ZorvaneShareSpace&) const = default;
};

}  // namespace kestrune
