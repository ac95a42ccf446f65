/*
 * Keeps count of who uses each downloaded or staged file and deletes a file when it is discarded
 * and unheld. Holds, discards and releases meet on one key, the path with its folder resolved, so
 * different spellings of a path share a count. A discard of a held file leaves a mark, which the
 * last release finds and acts on. The mutex guards the count, the marks and the record of sweeps;
 * deletion runs after it is let go.
 */
#include "viewer/ImmersiveMediaFiles.hpp"

#include "platform/files/DirectoryRoots.hpp"
#include "share-client/ZorvaneShareClient.hpp"

#include <system_error>

namespace fs = std::filesystem;

namespace kestrune {

namespace {

// Resolves the folder but keeps the last name as given, so a symbolic link is counted and removed
// as the link, not as its target. Failure gives an empty path, which isRemovable refuses.
fs::path resolved(const fs::path& path) {
    std::error_code error;
    fs::path folder = fs::weakly_canonical(path.parent_path(), error);
    if (error) return {};
    return folder / path.filename();
}

// Compares whole path components: for the root /a/b, /a/b/c gives "c" and passes, while /a/b
// itself gives "." and /a/bc gives "../bc", and both are refused.
bool strictlyInside(const fs::path& path, const fs::path& root) {
    std::error_code error;
    const fs::path base = fs::weakly_canonical(root, error);
    if (error || base.empty()) return false;
    const fs::path relative = path.lexically_relative(base);
    return !relative.empty() && relative != "." && *relative.begin() != "..";
}

}  // namespace

// Moving the pointer leaves the other hold empty, so its destructor does not lower the count a
// second time.
ImmersiveMediaFiles::Hold::Hold(Hold&& other) noexcept
    : files_(std::move(other.files_)), path_(std::move(other.path_)), swept_(std::move(other.swept_)) {}

ImmersiveMediaFiles::Hold& ImmersiveMediaFiles::Hold::operator=(Hold&& other) noexcept {
    if (this != &other) {
        // The path held so far is given back before the new one is taken over, which may delete
        // its file.
        release();
        files_ = std::move(other.files_);
        path_ = std::move(other.path_);
        swept_ = std::move(other.swept_);
    }
    return *this;
}

ImmersiveMediaFiles::Hold::~Hold() { release(); }

void ImmersiveMediaFiles::Hold::release() {
    swept_.release();
    if (!files_) return;
    // The local pointer keeps the registry alive through the call, even if this hold was its last
    // owner; the emptied member makes a second release do nothing.
    const auto files = std::move(files_);
    files_.reset();
    files->release(path_);
}

const std::shared_ptr<ImmersiveMediaFiles>& ImmersiveMediaFiles::shared() {
    static const auto files = std::make_shared<ImmersiveMediaFiles>();
    return files;
}

fs::path ImmersiveMediaFiles::downloadRoot() { return ZorvaneShareClient::downloadDirectory() / "ImmersiveViewer"; }

fs::path ImmersiveMediaFiles::stagingRoot() {
    return DirectoryRoots::shared().viewerStagingFolder();
}

bool ImmersiveMediaFiles::isRemovable(const fs::path& path) {
    if (path.empty() || !path.has_filename()) return false;
    const fs::path real = resolved(path);
    if (real.empty()) return false;
    // The download folder is tested first, so a path inside it gets its answer without asking for
    // the staging root, which can throw.
    return strictlyInside(real, ZorvaneShareClient::downloadDirectory()) || strictlyInside(real, stagingRoot());
}

fs::path ImmersiveMediaFiles::adopt(const fs::path& download) {
    std::error_code error;
    const fs::path root = downloadRoot();
    fs::create_directories(root, error);
    if (error) return download;
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::replace, error);
    // The download's name is unique in its folder, so it is unique here too.
    const fs::path target = root / download.filename();
    // Looks at the name itself, so a dangling link also counts as taken and the rename does not
    // replace it.
    if (fs::exists(fs::symlink_status(target, error))) return download;
    fs::rename(download, target, error);
    return error ? download : target;
}

ImmersiveMediaFiles::Hold ImmersiveMediaFiles::hold(const fs::path& path) {
    const fs::path key = resolved(path);
    {
        std::lock_guard lock(mutex_);
        ++holds_[key];
    }
    return Hold(shared_from_this(), key);
}


bool ImmersiveMediaFiles::isHeld(const fs::path& path) const {
    const fs::path key = resolved(path);
    std::lock_guard lock(mutex_);
    return holds_.contains(key);
}

bool ImmersiveMediaFiles::discard(const fs::path& path) {
    if (!isRemovable(path)) return false;
    const fs::path key = resolved(path);
    {
        std::lock_guard lock(mutex_);
        if (holds_.contains(key)) {
            // True here means the removal is accepted; the file is still on disk until its last
            // hold goes.
            discardWhenReleased_.insert(key);
            return true;
        }
        discardWhenReleased_.erase(key);
    }
    remove(key);
    return true;
}

void ImmersiveMediaFiles::release(const fs::path& key) {
    {
        std::lock_guard lock(mutex_);
        const auto found = holds_.find(key);
        if (found == holds_.end()) return;
        // With two holds and a discard waiting, the first release goes from 2 to 1 and stops here;
        // the second drops the entry and removes the file.
        if (--found->second > 0) return;
        holds_.erase(found);
        if (discardWhenReleased_.erase(key) == 0) return;
    }
    // Checked again because the folders on the way may have changed since the discard was
    // accepted.
    if (isRemovable(key)) remove(key);
}

void ImmersiveMediaFiles::sweepLeftovers() {
    const fs::path downloads = downloadRoot();
    fs::path staging;
    try {
        staging = stagingRoot();
    } catch (const fs::filesystem_error&) {
        // No private temporary root: nothing can have been staged there either.
    }
    {
        std::lock_guard lock(mutex_);
        // Marked before the sweep, so a second caller returns instead of sweeping too. An empty
        // staging root is part of the key, so a later call that finds one counts as a new pair.
        if (!swept_.insert(downloads.string() + '\n' + staging.string()).second) return;
    }
    for (const fs::path& root : {downloads, staging}) {
        if (root.empty()) continue;
        std::error_code error;
        // A root that does not exist sets the error and ends the loop with nothing done.
        for (fs::directory_iterator entry(root, error), end; !error && entry != end; entry.increment(error)) {
            if (isRemovable(entry->path()) && !isHeld(entry->path())) remove(entry->path());
        }
    }
}

void ImmersiveMediaFiles::remove(const fs::path& path) {
    std::error_code ignored;
    // A symbolic link goes itself; its target is not followed.
    fs::remove_all(path, ignored);
}

}  // namespace kestrune
