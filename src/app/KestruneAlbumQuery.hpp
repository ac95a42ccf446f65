#pragma once

#include "app/KestruneAlbumCatalog.hpp"
#include "app/KestruneAlbumEntity.hpp"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// How other programs look up the account's albums. Every call loads a fresh catalog through the
// loader it was given (whose errors it passes on); nothing is kept between calls.
class KestruneAlbumQuery {
public:
    static constexpr std::size_t maxSuggestions = 20;

    using CatalogLoader = std::function<KestruneAlbumCatalog()>;

    explicit KestruneAlbumQuery(CatalogLoader load) : load_(std::move(load)) {}

    // The albums with these identifiers, in the order asked (once per time asked); identifiers
    // of another account, malformed ones and albums the account no longer has are left out. No
    // identifiers: nothing is loaded.
    std::vector<KestruneAlbumEntity> entities(const std::vector<std::string>& identifiers) const;
    // The albums whose name contains the text (trimmed; any case, any accents), in catalog order;
    // every album for a blank text.
    std::vector<KestruneAlbumEntity> entitiesMatching(std::string_view text) const;
    // The first albums of the catalog.
    std::vector<KestruneAlbumEntity> suggestedEntities() const;

private:
    CatalogLoader load_;
};

}  // namespace kestrune
