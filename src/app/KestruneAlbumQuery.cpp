/*
 * Answers album lookups by identifier, by name and by position, each from a catalog loaded for
 * that call. Results are copied or moved out of that local catalog, so they outlive it.
 */
#include "app/KestruneAlbumQuery.hpp"

#include "app/KestruneAlbumKey.hpp"
#include "platform/text/TextSearch.hpp"

#include <map>

namespace kestrune {

std::vector<KestruneAlbumEntity> KestruneAlbumQuery::entities(const std::vector<std::string>& identifiers) const {
    if (identifiers.empty()) return {};
    const KestruneAlbumCatalog catalog = load_();
    // The keys view the ids and the values point at the albums inside catalog, which must stay
    // unchanged while the index is used.
    std::map<std::string_view, const KestruneAlbumEntity*> index;
    // emplace keeps the first of two albums with one identifier.
    for (const KestruneAlbumEntity& album : catalog.albums) index.emplace(album.id, &album);
    std::vector<KestruneAlbumEntity> found;
    for (const std::string& identifier : identifiers) {
        // Checked against the account of the catalog just loaded, so an identifier kept from
        // another account is dropped here.
        if (!KestruneAlbumKey::fromIdentifier(identifier, catalog.accountID)) continue;
        if (const auto entry = index.find(identifier); entry != index.end()) found.push_back(*entry->second);
    }
    return found;
}

std::vector<KestruneAlbumEntity> KestruneAlbumQuery::entitiesMatching(std::string_view text) const {
    KestruneAlbumCatalog catalog = load_();
    const std::string needle = trimmingWhitespaceAndNewlines(text);
    // A plain return would copy the list, since a member of a local is not moved implicitly.
    if (needle.empty()) return std::move(catalog.albums);
    std::vector<KestruneAlbumEntity> found;
    for (KestruneAlbumEntity& album : catalog.albums) {
        if (localizedStandardContains(album.name, needle)) found.push_back(std::move(album));
    }
    return found;
}

std::vector<KestruneAlbumEntity> KestruneAlbumQuery::suggestedEntities() const {
    KestruneAlbumCatalog catalog = load_();
    // Without the size check, resize would pad a short catalog with blank entities: 3 albums would
    // come back as 20.
    if (catalog.albums.size() > maxSuggestions) catalog.albums.resize(maxSuggestions);
    return std::move(catalog.albums);
}

}  // namespace kestrune
