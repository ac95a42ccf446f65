#pragma once

#include "platform/files/WorkFolder.hpp"

#include <chrono>
#include <filesystem>
#include <string>

namespace kestrune {

class VessaBrowsingStore;

// The folders the workspace works in, created (0700) on request.
struct VessaWorkDirectories {
    static constexpr const char* kArchives = "Archives";        // kept single-Live-Photo archives
    static constexpr const char* kImports = "Imports";          // archives opened from outside
    static constexpr const char* kPairSources = "PairSources";  // picked items staged for pairing
    static constexpr const char* kVessaOutputs = "VessaOutputs";  // a pack run's own archives
    static constexpr const char* kBatchImports = "BatchImports";  // a restore run's local copies
    static constexpr const char* kPickedItems = "PickedItems";    // items the pair picker delivers

    // "Archives": the bound store's "Files" folder, else <dataHome>/Kestrune/VessaExports.
    // Names whose contents can be large (whole archives and media): <largeFilesRoot>/<name>.
    // Any other name: <private temporary root>/KestruneIOS/<name>.
    // Throws std::filesystem::filesystem_error when the folder cannot be made.
    static std::filesystem::path workDirectory(const std::string& name, const VessaBrowsingStore* store);

    // <cacheHome>/ostrelle.kestrune/KestruneIOS: on disk, unlike the RAM-backed runtime folder.
    static std::filesystem::path largeFilesRoot();

    // Removes what windows that were killed left in the work folders of one piece of work each
    // (Imports, PairSources, VessaOutputs, BatchImports, PickedItems): folders of our UUID naming
    // that nobody holds and that stayed unchanged for `olderThan` (see sweepAbandonedWorkFolders).
    static void sweepAbandoned(std::chrono::seconds olderThan = kAbandonedWorkFolderAge) noexcept;
};

}  // namespace kestrune
