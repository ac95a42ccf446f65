#pragma once

#include "restoration/CollectionRoute.hpp"
#include "share-client/ZorvaneLibraryBootstrap.hpp"
#include "share-client/ZorvaneShareSpace.hpp"

#include <optional>
#include <vector>

namespace kestrune {

// What the Collections tab's navigation path becomes after a load: the leading routes whose
// personal album is in the bootstrap, whose shared album is one of the spaces listed as albums,
// and, while people recognition is off, up to the first people list.
struct CollectionsPathRestoration {
    // None while nothing has been loaded: the path is then neither restored nor written.
    static std::optional<std::vector<CollectionRoute>> validated(const std::vector<CollectionRoute>& path,
                                                                    const std::optional<ZorvaneLibraryBootstrap>& bootstrap,
                                                                    const std::vector<ZorvaneShareSpace>& spaces,
                                                                    bool peopleEnabled);
};

}  // namespace kestrune
