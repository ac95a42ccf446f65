#pragma once

#include "app/KestruneAlbumEntity.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// The albums of one account at one moment, as the intents offer them: its personal albums, then
// its shared spaces that hold photos, each in the server's order.
struct KestruneAlbumCatalog {
    // A personal album as the server lists it.
    struct PersonalAlbum {
        std::string id;
        std::string name;
        // Whole seconds since 1970 (UTC); none when the server gives none.
        std::optional<std::int64_t> createdAt;
    };
    // A space as the server lists it; its kind as the server spells it.
    struct Space {
        std::string id;
        std::string name;
        std::string kind;
    };

    std::string accountID;
    std::vector<KestruneAlbumEntity> albums;

    // Spaces of other kinds than gallery, album and photos (in any case) are left out.
    static KestruneAlbumCatalog build(std::string accountID, const std::vector<PersonalAlbum>& personalAlbums,
                                      const std::vector<Space>& spaces);

    bool operator==(const KestruneAlbumCatalog&) const = default;
};

}  // namespace kestrune
