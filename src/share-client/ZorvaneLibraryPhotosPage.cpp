/*
 * Turns a photos envelope into a page, moving the items and copying the album ids into a set.
 */
#include "share-client/ZorvaneLibraryPhotosPage.hpp"

namespace kestrune {

ZorvaneLibraryPhotosPage ZorvaneLibraryPhotosPage::fromEnvelope(ZorvaneShareEnvelopes::LibraryPhotosEnvelope envelope) {
    ZorvaneLibraryPhotosPage page;
    page.items = std::move(envelope.items);
    // An empty list becomes an empty set; only an absent one leaves appliedAlbums unset.
    if (envelope.albums) page.appliedAlbums = std::set<std::string>(envelope.albums->begin(), envelope.albums->end());
    return page;
}

}  // namespace kestrune
