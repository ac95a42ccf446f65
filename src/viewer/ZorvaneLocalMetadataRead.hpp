#pragma once

#include "archive/VessaPlaybackExtractor.hpp"
#include "share-client/ZorvaneShareItem.hpp"
#include "viewer/ZorvaneMetadataSection.hpp"

#include <filesystem>
#include <optional>
#include <vector>

namespace kestrune {

// The sections the metadata sheet reads from the local copy of an item's original. Blocking: runs
// on a worker. Archives (by display name, whatever the type) are opened, verified and opened
// again for their manifest and resource sections, then the staged photo's image sections follow
// under "Embedded Photo"; `stagedResources` when given, else the archive is staged now. Images
// give their image sections, movies their duration in a "Media" section, anything else nothing.
// Throws what the archive reader, the verification, the staging or the movie reader throw.
std::vector<ZorvaneMetadataSection> readLocalMetadataSections(
    const ZorvaneShareItem& item, const std::filesystem::path& url,
    const std::optional<VessaPlaybackResources>& stagedResources);

// The duration of the movie at `url`, read as the server-side reader reads a remote one; nullopt
// when its header gives none.
std::optional<double> localMovieDurationSeconds(const std::filesystem::path& url);

}  // namespace kestrune
