/*
 * Works on files and folders relative to an open folder descriptor, so that renaming the folder or
 * swapping a part of its path does not change what is reached. Relative paths of several parts go
 * through openBeneath, which splits them and lets either openat2 or a chain of single opens do the
 * walk; methods that take one name refuse separators and dots. After the first open, the stored
 * path serves to name things in errors. openBeneath reports through errno and removeTreeAt through
 * its result, while the FolderHandle methods that open or create throw filesystem_error.
 */
#include "platform/files/FolderHandle.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const char* what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::system_category()));
}

// Whether this kernel (and any system-call filter around the process) lets openat2 through;
// asked once with a path that always exists.
bool kernelHasOpenat2() {
#ifdef SYS_openat2
    // The static runs the probe once, however many threads ask. O_PATH needs no read permission on
    // "/".
    static const bool available = [] {
        open_how how{};
        how.flags = O_PATH | O_CLOEXEC;
        const long fd = ::syscall(SYS_openat2, AT_FDCWD, "/", &how, sizeof how);
        if (fd >= 0) {
            ::close(static_cast<int>(fd));
            return true;
        }
        // ENOSYS means a kernel without the call and EPERM a filter that blocks it. Other errors,
        // such as running out of descriptors, come from a call that exists, so they must not
        // settle the answer as "no" for the life of the process.
        return errno != ENOSYS && errno != EPERM;
    }();
    return available;
#else
    return false;
#endif
}

// The components of a relative path, or an empty list when the path could leave its folder.
bool splitBeneath(const fs::path& relative, std::vector<std::string>& parts) {
    if (relative.is_absolute() || relative.has_root_name()) return false;
    for (const auto& element : relative) {
        const std::string part = element.string();
        // A trailing slash yields an empty element, so "a/./b/" becomes a, b.
        if (part.empty() || part == ".") continue;
        // Refused even where the path would stay inside, as in "a/../b": the list must hold plain
        // names, since openByChain opens them one by one without a check of its own.
        if (part == "..") return false;
        parts.push_back(part);
    }
    // A path that names only the folder itself, such as ".", leaves no parts and is refused;
    // openByChain relies on there being a last one.
    return !parts.empty();
}

int openByKernel(int directoryFd, const std::vector<std::string>& parts, int flags, mode_t mode) {
#ifdef SYS_openat2
    std::string joined;
    for (const auto& part : parts) joined += (joined.empty() ? "" : "/") + part;
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_NOFOLLOW | O_CLOEXEC);
    // openat2 fails with EINVAL when a mode comes without a creating flag, where openat would
    // ignore it.
    how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    // EAGAIN: a rename raced the walk, which the kernel asks to retry.
    for (int attempt = 0;; ++attempt) {
        const long fd = ::syscall(SYS_openat2, directoryFd, joined.c_str(), &how, sizeof how);
        // EINTR is retried without limit, EAGAIN only after attempts 0 to 15, so that constant
        // renames cannot hold the caller here forever; an EAGAIN from the 17th call is returned.
        if (fd >= 0 || !(errno == EINTR || (errno == EAGAIN && attempt < 16))) return static_cast<int>(fd);
    }
#else
    (void)directoryFd, (void)parts, (void)flags, (void)mode;
    // Reached only when the kernel way is asked for by name, since kernelHasOpenat2() is false in
    // this build; the caller sees the same error as on a kernel without the call.
    errno = ENOSYS;
    return -1;
#endif
}

// For "a/b/f" this opens a from directoryFd, b from a, and then f from b with the caller's flags.
// O_NOFOLLOW covers only the last component of a path, which is why the folders are opened one at
// a time.
int openByChain(int directoryFd, const std::vector<std::string>& parts, int flags, mode_t mode) {
    FileDescriptor current;
    int at = directoryFd;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const int next = ::openat(at, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) return -1;
        // `current` keeps the folder just reached open for the next openat. directoryFd is never
        // put into it, because it still belongs to the caller.
        current = FileDescriptor(next);
        at = next;
    }
    return ::openat(at, parts.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
}

}  // namespace

int openBeneath(int directoryFd, const fs::path& relative, int flags, mode_t mode, BeneathResolution resolution) {
    std::vector<std::string> parts;
    if (!splitBeneath(relative, parts)) {
        // The errno that openat2 gives for a path leaving its folder, so both ways report it
        // alike.
        errno = EXDEV;
        return -1;
    }
    const bool kernel = resolution == BeneathResolution::kernel ||
                        (resolution == BeneathResolution::automatic && kernelHasOpenat2());
    if (!kernel) return openByChain(directoryFd, parts, flags, mode);
    return openByKernel(directoryFd, parts, flags, mode);
}

// Owns the descriptor by value, so a throw below closes it. The test is made on what was opened,
// not on the name, which may by now lead to something else.
FileDescriptor requireRegularFile(FileDescriptor fd, const fs::path& path) {
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) fail("Cannot inspect file", path, errno);
    if (!S_ISREG(info.st_mode)) fail("Not a regular file", path, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    const int flags = ::fcntl(fd.get(), F_GETFL);
    // F_SETFL sets the status flags as a whole, so the present ones are read first and only
    // O_NONBLOCK is taken out.
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) fail("Cannot prepare file", path, errno);
    return fd;
}

bool removeTreeAt(int directoryFd, const std::string& name) noexcept {
    // Only a direct entry may be named: ".." or a slash would let the removal reach outside the
    // folder.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return false;
    // Tried as a file first, which also removes a link without touching its target. An entry that
    // is already gone counts as removed.
    if (::unlinkat(directoryFd, name.c_str(), 0) == 0) return true;
    if (errno == ENOENT) return true;
    // Unlinking a folder gives EISDIR on Linux and EPERM by POSIX. EPERM can also concern a file
    // that may not be deleted; the O_DIRECTORY open below then fails and the answer is false.
    if (errno != EISDIR && errno != EPERM) return false;
    const int sub = ::openat(directoryFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) return false;
    // Names are collected first: removing entries while reading the folder may skip some.
    std::vector<std::string> names;
    {
        // closedir closes the descriptor it was given, and `sub` is still needed to remove the
        // entries, so the listing gets a duplicate.
        const int listing = ::dup(sub);
        DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
        if (dir == nullptr) {
            if (listing >= 0) ::close(listing);
            ::close(sub);
            return false;
        }
        while (const dirent* entry = ::readdir(dir)) {
            const std::string entryName = entry->d_name;
            if (entryName != "." && entryName != "..") names.push_back(entryName);
        }
        ::closedir(dir);
    }
    bool complete = true;
    // The call stands before `&&` so that one failed entry does not keep the rest from being
    // removed. Each level of the recursion holds one descriptor open.
    for (const auto& entryName : names) complete = removeTreeAt(sub, entryName) && complete;
    ::close(sub);
    return ::unlinkat(directoryFd, name.c_str(), AT_REMOVEDIR) == 0 && complete;
}

bool renameNoReplaceAt(int fromDirectoryFd, const std::string& fromName, int toDirectoryFd, const std::string& toName,
                       const fs::path& toPath) {
#ifdef SYS_renameat2
    // The kernel tests for the target and renames in one step, so nobody can create `toName` in
    // between.
    if (::syscall(SYS_renameat2, fromDirectoryFd, fromName.c_str(), toDirectoryFd, toName.c_str(),
                  RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno == EEXIST) return false;
    // These errors mean that the kernel or file system cannot do this kind of rename, and lead to
    // the fallback below; others are real failures.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) fail("Cannot rename", toPath, errno);
#endif
    // File systems without renameat2: a hard link never replaces; a folder cannot be linked, and
    // renaming one onto an existing name fails unless that is an empty folder, so check first.
    struct stat info {};
    // Not following links makes a link count as a file below, even when it points to a folder.
    if (::fstatat(fromDirectoryFd, fromName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) fail("Cannot rename", toPath, errno);
    if (S_ISDIR(info.st_mode)) {
        if (::fstatat(toDirectoryFd, toName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return false;
        if (::renameat(fromDirectoryFd, fromName.c_str(), toDirectoryFd, toName.c_str()) != 0) {
            if (errno == EEXIST || errno == ENOTEMPTY) return false;
            fail("Cannot rename", toPath, errno);
        }
        return true;
    }
    // linkat fails with EEXIST if the name is taken, so test and creation are one step here too.
    // Until the old name is unlinked, the file has both.
    if (::linkat(fromDirectoryFd, fromName.c_str(), toDirectoryFd, toName.c_str(), 0) != 0) {
        if (errno == EEXIST) return false;
        fail("Cannot rename", toPath, errno);
    }
    ::unlinkat(fromDirectoryFd, fromName.c_str(), 0);
    return true;
}

namespace {

// A folder that others may not have planted or be able to change: ours, and 0700.
void requireOwnedPrivate(int fd, const fs::path& path) {
    // fstat and fchmod act on the open folder, so the one inspected is the one restricted, even if
    // its path is renamed meanwhile.
    struct stat info {};
    if (::fstat(fd, &info) != 0) fail("Cannot inspect directory", path, errno);
    if (!S_ISDIR(info.st_mode)) fail("Not a private directory", path, ENOTDIR);
    if (info.st_uid != ::getuid()) fail("Directory belongs to another user", path, EPERM);
    if ((info.st_mode & 0077) != 0 && ::fchmod(fd, 0700) != 0) fail("Cannot restrict directory", path, errno);
}

// A link where a folder belongs reads as "not a directory", whichever errno the kernel chose.
int linkAware(int error) { return error == ELOOP ? ENOTDIR : error; }

}  // namespace

FolderHandle FolderHandle::openOwnedPrivate(const fs::path& path) {
    // Makes only the last level; a missing parent is an error. An existing entry goes on to the
    // checks below.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) fail("Cannot create directory", path, errno);
    // O_NOFOLLOW refuses a link as the last component; links higher up in `path` are still
    // followed.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) fail("Not a private directory", path, linkAware(errno));
    // Takes ownership before the check, so that the descriptor is closed if the check throws.
    FileDescriptor owner(fd);
    requireOwnedPrivate(fd, path);
    return FolderHandle(std::move(owner), path);
}

FolderHandle FolderHandle::ownedPrivateChild(const std::string& name) const {
    const fs::path path = path_ / name;
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        fail("Not a private directory", path, EINVAL);
    }
    if (::mkdirat(fd(), name.c_str(), 0700) != 0 && errno != EEXIST) fail("Cannot create directory", path, errno);
    // The local `fd` hides the method of the same name, hence `this->`.
    const int fd = ::openat(this->fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) fail("Not a private directory", path, linkAware(errno));
    FileDescriptor owner(fd);
    requireOwnedPrivate(fd, path);
    return FolderHandle(std::move(owner), path);
}

// Unlike ownedPrivateChild, this checks neither owner nor mode and creates nothing. "." is
// refused, as openBeneath wants at least one real name.
FolderHandle FolderHandle::folder(const fs::path& relative) const {
    const fs::path path = path_ / relative;
    const int fd = openBeneath(this->fd(), relative, O_RDONLY | O_DIRECTORY);
    if (fd < 0) fail("Cannot open directory", path, linkAware(errno));
    return FolderHandle(FileDescriptor(fd), path);
}

FolderHandle FolderHandle::createFolder(const std::string& name) const {
    const fs::path path = path_ / name;
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        fail("Cannot create directory", path, EINVAL);
    }
    // EEXIST is not tolerated here, so success means that this call made the folder.
    if (::mkdirat(fd(), name.c_str(), 0700) != 0) fail("Cannot create directory", path, errno);
    return folder(name);
}

FileDescriptor FolderHandle::openRegularFile(const fs::path& relative) const {
    const fs::path path = path_ / relative;
    const int fd = openBeneath(this->fd(), relative, O_RDONLY | O_NONBLOCK);
    if (fd < 0) fail("Cannot open file", path, errno);
    return requireRegularFile(FileDescriptor(fd), path);
}

std::vector<std::uint8_t> FolderHandle::readSmallFile(const fs::path& relative, std::uint64_t maxBytes) const {
    return readWholeSmallFile(openRegularFile(relative), path_ / relative, maxBytes);
}

std::vector<std::uint8_t> readWholeSmallFile(const FileDescriptor& fd, const fs::path& path, std::uint64_t maxBytes) {
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) fail("Cannot inspect file", path, errno);
    // Tested before the buffer is allocated, so `maxBytes` also bounds the memory used; a file of
    // exactly that size passes.
    if (static_cast<std::uint64_t>(info.st_size) > maxBytes) fail("File too large", path, EFBIG);
    // The size is fixed here: bytes appended to the file afterwards are not read.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
    if (!readExactlyAt(fd.get(), bytes, 0, path)) fail("File changed while reading", path, EIO);
    return bytes;
}

FileDescriptor FolderHandle::createFile(const std::string& name, mode_t mode) const {
    const fs::path path = path_ / name;
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        fail("Cannot create file", path, EINVAL);
    }
    // With O_EXCL an existing entry, even a dangling link, fails with EEXIST instead of being
    // opened. The umask may take bits away from `mode`.
    const int fd = ::openat(this->fd(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) fail("Cannot create file", path, errno);
    return FileDescriptor(fd);
}

FileDescriptor FolderHandle::lockFile(const std::string& name) const {
    const fs::path path = path_ / name;
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        fail("Cannot open file", path, EINVAL);
    }
    // No O_EXCL, since the lock file is meant to be shared: whoever comes first creates it and
    // later callers open the same one.
    const int fd = openBeneath(this->fd(), name, O_RDWR | O_CREAT | O_NONBLOCK, 0600);
    if (fd < 0) fail("Cannot open file", path, errno);
    FileDescriptor lock = requireRegularFile(FileDescriptor(fd), path);
    // A flock belongs to one opening of the file, and each call opens it anew, so threads of one
    // process exclude each other too. A caller that already holds the lock and asks again waits
    // for itself.
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR) fail("Cannot lock file", path, errno);
    }
    return lock;
}

std::vector<std::string> FolderHandle::entryNames() const {
    // Opening "." gives the listing its own read position. A dup would share that of fd(), and a
    // second listing would start where the first one ended.
    const int listing = ::openat(fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) fail("Cannot list directory", path_, errno);
    DIR* dir = ::fdopendir(listing);
    if (dir == nullptr) {
        // Saved first because close may change errno.
        const int error = errno;
        ::close(listing);
        fail("Cannot list directory", path_, error);
    }
    std::vector<std::string> names;
    // readdir returns null both at the end and on an error, and only errno tells them apart, so it
    // has to be zero before the loop.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0) fail("Cannot list directory", path_, error);
    return names;
}

bool FolderHandle::entryStatus(const std::string& name, struct stat& info) const {
    return ::fstatat(fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

void FolderHandle::sync() const {
    // Makes entries created, renamed or removed in this folder last through a crash. Some file
    // systems cannot sync a folder and answer EINVAL, which is let pass.
    if (::fsync(fd()) != 0 && errno != EINVAL) fail("Cannot sync directory", path_, errno);
}

}  // namespace kestrune
