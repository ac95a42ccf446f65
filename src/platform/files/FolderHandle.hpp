#pragma once

#include "platform/files/SafeFile.hpp"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kestrune {

// How openBeneath walks a relative path. `automatic` asks the kernel (openat2) and falls back
// to the chain where the kernel lacks openat2; the other two exist so that both ways are tested.
enum class BeneathResolution { automatic, kernel, chain };

// Opens `relative` below the folder `directoryFd` without ever leaving it: absolute paths and
// ".." are refused, and no component may be a symbolic link, the folders on the way included
// (openat2 with RESOLVE_BENEATH|RESOLVE_NO_SYMLINKS, or a chain of O_NOFOLLOW|O_DIRECTORY opens).
// Returns the descriptor (O_CLOEXEC), or -1 with errno set.
int openBeneath(int directoryFd, const std::filesystem::path& relative, int flags, mode_t mode = 0,
                BeneathResolution resolution = BeneathResolution::automatic);

// Takes a descriptor opened with O_NONBLOCK (so that opening a FIFO could not block) and
// hands it back blocking, after making sure it is a regular file: a FIFO, device, socket or
// folder is closed and refused, since reading one could block or never end.
FileDescriptor requireRegularFile(FileDescriptor fd, const std::filesystem::path& path);

// The whole of an open regular file, refused with EFBIG when larger than `maxBytes`; `path` only
// names it in errors.
std::vector<std::uint8_t> readWholeSmallFile(const FileDescriptor& fd, const std::filesystem::path& path,
                                             std::uint64_t maxBytes);

// Removes `name` inside the folder `directoryFd` and everything below it, never following a
// link (a link is removed itself). Best effort: errors are ignored; false when something stayed.
bool removeTreeAt(int directoryFd, const std::string& name) noexcept;

// Renames within or between open folders without replacing: false when `toName` exists.
// Throws filesystem_error (naming `toPath`) on any other failure.
bool renameNoReplaceAt(int fromDirectoryFd, const std::string& fromName, int toDirectoryFd, const std::string& toName,
                       const std::filesystem::path& toPath);

// An open folder. Every path below it is resolved by openBeneath, so a link planted inside
// can neither redirect a read nor a removal to another place.
// Errors are std::filesystem::filesystem_error carrying errno and the path.
class FolderHandle {
public:
    FolderHandle() = default;

    // Opens `path` as a private folder of this user, creating it (0700) when missing: it must be
    // a real folder, not a link, owned by this user; access by others is removed.
    static FolderHandle openOwnedPrivate(const std::filesystem::path& path);
    // The same for the entry `name` directly inside this folder.
    FolderHandle ownedPrivateChild(const std::string& name) const;
    // An existing folder below this one.
    FolderHandle folder(const std::filesystem::path& relative) const;
    // Creates the folder `name` (0700) directly inside this one and opens it; fails when it exists.
    FolderHandle createFolder(const std::string& name) const;

    // A regular file below this folder, open for reading (see requireRegularFile).
    FileDescriptor openRegularFile(const std::filesystem::path& relative) const;
    // A whole small regular file below this folder; throws when larger than `maxBytes`.
    std::vector<std::uint8_t> readSmallFile(const std::filesystem::path& relative, std::uint64_t maxBytes) const;
    // Creates a new file directly inside this folder (O_CREAT|O_EXCL|O_NOFOLLOW), open for writing.
    FileDescriptor createFile(const std::string& name, mode_t mode = 0600) const;
    // Opens the regular file `name` directly inside this folder (created 0600 when missing) and
    // takes an exclusive flock on it, waiting for any holder in this process or another. Closing
    // the descriptor lets the lock go; a record guarded this way is read, changed and written back
    // by one holder at a time.
    FileDescriptor lockFile(const std::string& name) const;

    // Names of the entries, without "." and "..".
    std::vector<std::string> entryNames() const;
    // What lstat says of the entry `name`; false when it does not exist or cannot be inspected.
    bool entryStatus(const std::string& name, struct stat& info) const;

    void sync() const;

    bool valid() const { return fd_.valid(); }
    int fd() const { return fd_.get(); }
    const std::filesystem::path& path() const { return path_; }

private:
    FolderHandle(FileDescriptor fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}

    FileDescriptor fd_;
    std::filesystem::path path_;
};

}  // namespace kestrune
