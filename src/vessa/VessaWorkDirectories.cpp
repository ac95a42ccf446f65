/*
 * Maps the name of a work folder to a place under the bound store or the data, cache or temporary
 * folder, creates it there, and sweeps abandoned work folders below the cache root.
 */
#include "vessa/VessaWorkDirectories.hpp"

#include "platform/files/DirectoryRoots.hpp"
#include "vessa/VessaBrowsingStore.hpp"

namespace kestrune {

namespace fs = std::filesystem;

fs::path VessaWorkDirectories::largeFilesRoot() {
    return DirectoryRoots::shared().applicationCacheFolder();
}

fs::path VessaWorkDirectories::workDirectory(const std::string& name, const VessaBrowsingStore* store) {
    // A bound store provides its own folder, so the choice and creation below are skipped.
    if (name == kArchives && store != nullptr) return store->ensureFilesDirectory();
    fs::path folder;
    if (name == kArchives) {
        folder = DirectoryRoots::shared().dataFolder() / "VessaExports";
    } else if (name == kImports || name == kPairSources || name == kVessaOutputs || name == kBatchImports) {
        folder = largeFilesRoot() / name;
    } else {
        folder = DirectoryRoots::shared().applicationTemporaryFolder() / name;
    }
    createPrivateDirectories(folder);
    return folder;
}

void VessaWorkDirectories::sweepAbandoned(std::chrono::seconds olderThan) noexcept {
    // An exception ends the loop, so the names after it wait for the next sweep.
    try {
        const fs::path root = largeFilesRoot();
        for (const char* name : {kImports, kPairSources, kVessaOutputs, kBatchImports, kPickedItems}) {
            sweepAbandonedWorkFolders(root / name, olderThan);
        }
    } catch (...) {
        // No cache folder to look in: nothing was left there either.
    }
}

}  // namespace kestrune
