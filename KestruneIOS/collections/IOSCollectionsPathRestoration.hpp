#pragma once

#include "restoration/IOSCollectionRoute.hpp"
#include "share-client/ZorvaneLibraryBootstrap.hpp"
#include "share-client/ZorvaneShareSpace.hpp"

#include <optional>
#include <vector>

namespace kestrune {

// What the Collections tab's navigation path becomes after a load: the leading routes whose
// personal album is in the bootstrap, whose shared album is one of the spaces listed as albums,
// and, while people recognition is off, up to the first people list.
struct IOSCollectionsPathRestoration {
    // None while nothing has been loaded: the path is then neither restored nor written.
    static std::optional<std::vector<IOSCollectionRoute>> validated(const std::vector<IOSCollectionRoute>& path,
                                                                    const std::optional<ZorvaneLibraryBootstrap>& bootstrap,
                                                                    const std::vector<ZorvaneShareSpace>& spaces,
                                                                    bool peopleEnabled);
};

}  // namespace kestrune
