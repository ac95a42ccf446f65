/*
 * Turns the server's personal albums and spaces into one flat list of entities whose identifiers
 * carry the account, the kind and the server's own id. Personal albums go in first, so a cut from
 * the front of the list drops shared ones before them.
 */
#include "app/KestruneAlbumCatalog.hpp"

#include "app/KestruneAlbumKey.hpp"
#include "share-wire/ZorvaneSpaceKind.hpp"

namespace kestrune {

KestruneAlbumCatalog KestruneAlbumCatalog::build(std::string accountID,
                                                 const std::vector<PersonalAlbum>& personalAlbums,
                                                 const std::vector<Space>& spaces) {
    KestruneAlbumCatalog catalog;
    catalog.accountID = std::move(accountID);
    for (const PersonalAlbum& album : personalAlbums) {
        KestruneAlbumEntity entity;
        // Read from the catalog, because the accountID parameter has already been moved from.
        entity.id = KestruneAlbumKey{catalog.accountID, false, album.id}.identifier();
        entity.name = album.name;
        if (album.createdAt) entity.creationDate = Date::fromSecondsSince1970(static_cast<double>(*album.createdAt));
        catalog.albums.push_back(std::move(entity));
    }
    for (const Space& space : spaces) {
        // Checked before a key is built, so a space of another kind gets no identifier here.
        if (!isSharedAlbumKind(space.kind)) continue;
        KestruneAlbumEntity entity;
        entity.id = KestruneAlbumKey{catalog.accountID, true, space.id}.identifier();
        entity.name = space.name;
        entity.isShared = true;
        catalog.albums.push_back(std::move(entity));
    }
    return catalog;
}

}  // namespace kestrune
