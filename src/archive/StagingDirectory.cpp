#include "archive/StagingDirectory.hpp"

#include "archive/KestruneError.hpp"
#include "platform/crypto/Uuid.hpp"
#include "platform/files/DirectoryRoots.hpp"
#include "platform/files/WorkFolder.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

constexpr const char* kRetainedExtension = ".retained";

[[noreturn]] void fail(const char* what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::system_category()));
}

bool flockRetrying(int fd, int operation) {
    while (::flock(fd, operation) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

// Creators hold this lock shared from making their directory until they have locked it, and a
// sweep holds it exclusively, so a sweep never takes a directory in that gap for abandoned.
FileDescriptor openSweepGate(const FolderHandle& product) {
    const fs::path path = product.path() / ".sweep.lock";
    const int fd = openBeneath(product.fd(), ".sweep.lock", O_RDWR | O_CREAT | O_NONBLOCK, 0600);
    if (fd < 0) fail("Cannot open file", path, errno);
    return requireRegularFile(FileDescriptor(fd), path);
}

// Removes the directories of `parent` that a killed process left: UUID-named, not locked by a
// live StagingDirectory and not marked as kept, whatever their age. Best effort; a busy gate
// skips the sweep.
void sweepAbandoned(const FolderHandle& product, const FolderHandle& parent) noexcept {
    try {
        const FileDescriptor gate = openSweepGate(product);
        if (!flockRetrying(gate.get(), LOCK_EX | LOCK_NB)) return;
        // Checked under the directory's lock: a directory is marked before its owner lets the lock go.
        sweepAbandonedWorkFolders(parent, std::chrono::seconds(0), [&parent](const std::string& name) {
            struct stat info {};
            return parent.entryStatus(name + kRetainedExtension, info);
        });
    } catch (...) {
    }
}

}  // namespace

fs::path StagingDirectory::retainedMark(const fs::path& directory) {
    return directory.parent_path() / (directory.filename().string() + kRetainedExtension);
}

StagingDirectory::StagingDirectory(const std::string& name) {
    try {
        createPrivateDirectories(DirectoryRoots::shared().cacheHome());
        const FolderHandle product = FolderHandle::openOwnedPrivate(DirectoryRoots::shared().cacheFolder());
        parent_ = product.ownedPrivateChild(name);
        const std::string uuid = Uuid::random().toString();
        url_ = parent_.path() / uuid;
        {
            const FileDescriptor gate = openSweepGate(product);
            if (!flockRetrying(gate.get(), LOCK_SH)) fail("Cannot lock file", product.path() / ".sweep.lock", errno);
            inUse_ = createLockedFolder(parent_, uuid);
        }
        sweepAbandoned(product, parent_);
    } catch (const fs::filesystem_error& error) {
        throw KestruneError::stagingFailed(error.what());
    }
}

StagingDirectory::~StagingDirectory() { cleanUp(); }

void StagingDirectory::cleanUp() {
    std::lock_guard lock(mutex_);
    if (isCleaned_ || isPreserved_) return;
    removeTreeAt(parent_.fd(), url_.filename().string());
    inUse_ = FolderHandle();
    isCleaned_ = true;
}

void StagingDirectory::preserve() {
    std::lock_guard lock(mutex_);
    if (!isPreserved_ && !isCleaned_) {
        // Best effort: without the mark the directory still lives as long as this object.
        try {
            const FileDescriptor mark = parent_.createFile(url_.filename().string() + kRetainedExtension);
            const std::string text = "kept for inspection\n";
            writeAll(mark.get(), std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                     retainedMark(url_));
        } catch (const fs::filesystem_error&) {
        }
    }
    isPreserved_ = true;
}

bool StagingDirectory::isCleaned() const {
    std::lock_guard lock(mutex_);
    return isCleaned_;
}

}  // namespace kestrune
