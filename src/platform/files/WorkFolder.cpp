/*
 * Gives a piece of work its own private, UUID-named folder and clears away those that killed
 * processes left behind. Both halves meet in a flock on the folder: the owner keeps a shared lock
 * while its handle is open, and a sweep deletes only what it can lock exclusively. The kernel
 * drops the lock once the last descriptor of a dead process closes, so no record of owners is
 * needed. Construction opens the parent, creates and locks the folder, then sweeps its siblings.
 */
#include "platform/files/WorkFolder.hpp"

#include "platform/crypto/Uuid.hpp"
#include "platform/files/DirectoryRoots.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

// On false, errno still holds the reason from flock; with LOCK_NB, a lock held elsewhere ends here
// at once instead of waiting.
bool flockRetrying(int fd, int operation) {
    while (::flock(fd, operation) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

// Parses and prints the name again, so a spelling that parses but differs from what toString()
// writes, and hence from the names WorkFolder gives, is refused.
bool isUpperCaseUuid(const std::string& text) {
    const auto parsed = Uuid::fromString(text);
    return parsed && parsed->toString() == text;
}

}  // namespace

FolderHandle createLockedFolder(const FolderHandle& parent, const std::string& name) {
    FolderHandle folder = parent.createFolder(name);
    if (!flockRetrying(folder.fd(), LOCK_SH)) {
        // Saved first, because the clean-up makes system calls of its own that may overwrite
        // errno.
        const int error = errno;
        removeTreeAt(parent.fd(), name);
        throw fs::filesystem_error("Cannot lock directory", parent.path() / name,
                                   std::error_code(error, std::system_category()));
    }
    return folder;
}

void sweepAbandonedWorkFolders(const FolderHandle& parent, std::chrono::seconds olderThan,
                               const std::function<bool(const std::string& name)>& isKept) noexcept {
    try {
        struct timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        for (const auto& name : parent.entryNames()) {
            if (!isUpperCaseUuid(name)) continue;
            struct stat info {};
            if (!parent.entryStatus(name, info) || !S_ISDIR(info.st_mode)) continue;
            // With 24 hours the bound is 86400: a folder changed 86399 seconds ago is skipped, one
            // changed 86400 seconds ago goes on to the lock test.
            if (now.tv_sec - info.st_mtim.tv_sec < olderThan.count()) continue;  // changed too recently
            const int fd = ::openat(parent.fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) continue;
            // Closes at the end of each pass, on every continue too, so the exclusive lock lasts
            // through isKept and the removal but no longer.
            const FileDescriptor folder(fd);
            // Held by its owner, or a lock that cannot be taken here: either way not ours to judge.
            if (!flockRetrying(folder.get(), LOCK_EX | LOCK_NB)) continue;
            if (isKept && isKept(name)) continue;
            removeTreeAt(parent.fd(), name);
        }
    } catch (...) {
        // Best effort: what stays is looked at again by the next sweep.
    }
}

void sweepAbandonedWorkFolders(const fs::path& parent, std::chrono::seconds olderThan) noexcept {
    try {
        struct stat info {};
        // lstat does not follow a link at `parent`, and a missing folder ends the sweep here
        // quietly.
        if (::lstat(parent.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
        sweepAbandonedWorkFolders(FolderHandle::openOwnedPrivate(parent), olderThan);
    } catch (...) {
        // Not a private folder of ours: nothing in it is ours to remove.
    }
}

namespace {

FolderHandle openParent(const fs::path& parent) {
    createPrivateDirectories(parent);
    return FolderHandle::openOwnedPrivate(parent);
}

}  // namespace

WorkFolder::WorkFolder(const fs::path& parent) : WorkFolder(openParent(parent)) {}

WorkFolder::WorkFolder(FolderHandle parent) : parent_(std::move(parent)) {
    const std::string name = Uuid::random().toString();
    folder_ = createLockedFolder(parent_, name);
    path_ = parent_.path() / name;
    sweepAbandonedWorkFolders(parent_, kAbandonedWorkFolderAge);
}

WorkFolder::~WorkFolder() { remove(); }

WorkFolder::WorkFolder(WorkFolder&& other) noexcept
    : parent_(std::move(other.parent_)), folder_(std::move(other.folder_)), path_(std::move(other.path_)) {
    other.path_.clear();
}

WorkFolder& WorkFolder::operator=(WorkFolder&& other) noexcept {
    if (this != &other) {
        // The old folder must go before its handles are overwritten, or it would stay on disk
        // unlocked until a later sweep.
        remove();
        parent_ = std::move(other.parent_);
        folder_ = std::move(other.folder_);
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

void WorkFolder::remove() noexcept {
    // Makes a second call, or the destructor after an explicit remove(), do nothing.
    if (!folder_.valid()) return;
    // Removed while still locked, so no sweep can take it for abandoned halfway.
    removeTreeAt(parent_.fd(), path_.filename().string());
    folder_ = FolderHandle();
    parent_ = FolderHandle();
}

}  // namespace kestrune
