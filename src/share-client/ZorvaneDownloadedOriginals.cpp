#include "share-client/ZorvaneDownloadedOriginals.hpp"

#include "platform/files/FolderHandle.hpp"
#include "share-client/ZorvaneShareClient.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

struct Registry {
    std::mutex mutex;
    std::map<fs::path, int> holds;
};

Registry& registry() {
    static Registry shared;
    return shared;
}

// Holds and the sweep name a file the same way however its path was spelled, links in its
// folders resolved.
fs::path canonicalFolder(const fs::path& folder) {
    std::error_code error;
    const fs::path canonical = fs::weakly_canonical(folder, error);
    return error ? folder.lexically_normal() : canonical;
}

fs::path keyOf(const fs::path& file) { return canonicalFolder(file.parent_path()) / file.filename(); }

}  // namespace

void ZorvaneDownloadedOriginals::Hold::Release::operator()(const fs::path* key) const {
    const std::unique_ptr<const fs::path> owned(key);
    Registry& shared = registry();
    std::lock_guard lock(shared.mutex);
    const auto found = shared.holds.find(*owned);
    if (found != shared.holds.end() && --found->second <= 0) shared.holds.erase(found);
}

ZorvaneDownloadedOriginals::Hold ZorvaneDownloadedOriginals::hold(const fs::path& file) {
    if (file.empty()) return {};
    fs::path key = keyOf(file);
    Registry& shared = registry();
    std::lock_guard lock(shared.mutex);
    ++shared.holds[key];
    return Hold(std::move(key));
}

bool ZorvaneDownloadedOriginals::isHeld(const fs::path& file) {
    const fs::path key = keyOf(file);
    Registry& shared = registry();
    std::lock_guard lock(shared.mutex);
    return shared.holds.contains(key);
}

void ZorvaneDownloadedOriginals::sweep(const FolderHandle& folder, std::time_t now) noexcept {
    try {
        const fs::path base = canonicalFolder(folder.path());
        Registry& shared = registry();
        for (const std::string& name : folder.entryNames()) {
            struct stat info {};
            // lstat: a link is never followed, and never taken for a file.
            if (!folder.entryStatus(name, info) || !S_ISREG(info.st_mode)) continue;
            if (now - info.st_mtime <= sweepAge.count()) continue;
            // Decided and removed under the lock, so no hold can begin in between.
            std::lock_guard lock(shared.mutex);
            if (shared.holds.contains(base / name)) continue;
            ::unlinkat(folder.fd(), name.c_str(), 0);
        }
    } catch (...) {
        // Best effort: what stays is looked at again by the next sweep.
    }
}

void ZorvaneDownloadedOriginals::sweep() noexcept {
    try {
        sweep(FolderHandle::openOwnedPrivate(ZorvaneShareClient::downloadDirectory()), std::time(nullptr));
    } catch (...) {
        // No folder: nothing to sweep.
    }
}

}  // namespace kestrune
