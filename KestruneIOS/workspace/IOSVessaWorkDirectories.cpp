/*
 * Decides where each kind of working folder lives and clears out old ones. Large work goes under
 * the cache root, archives under the data root or the browsing store, and other names under
 * private temporary storage. The sweep looks only beneath the cache root, so archives are not
 * touched by it.
 */
#include "workspace/IOSVessaWorkDirectories.hpp"

#include "platform/files/DirectoryRoots.hpp"
#include "workspace/IOSVessaBrowsingStore.hpp"

namespace kestrune {

namespace fs = std::filesystem;

fs::path IOSVessaWorkDirectories::largeFilesRoot() {
    return DirectoryRoots::shared().cacheHome() / "ostrelle.kestrune" / "KestruneIOS";
}

fs::path IOSVessaWorkDirectories::workDirectory(const std::string& name, const IOSVessaBrowsingStore* store) {
    // A given store decides the place for archives and makes the folder itself; for other names
    // the store is ignored.
    if (name == kArchives && store != nullptr) return store->ensureFilesDirectory();
    fs::path folder;
    if (name == kArchives) {
        folder = DirectoryRoots::shared().dataHome() / "Kestrune" / "VessaExports";
    } else if (name == kImports || name == kPairSources || name == kVessaOutputs || name == kBatchImports) {
        folder = largeFilesRoot() / name;
    } else {
        // Any name not listed above lands here, so a new kind of large work has to be added to the
        // list to be kept in the cache.
        folder = DirectoryRoots::shared().privateTemporary() / "KestruneIOS" / name;
    }
    createPrivateDirectories(folder);
    return folder;
}

void IOSVessaWorkDirectories::sweepAbandoned(std::chrono::seconds olderThan) noexcept {
    // The function is noexcept, so an escaping exception would end the program. One try surrounds
    // the whole loop: a throw for one folder also skips those after it.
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
