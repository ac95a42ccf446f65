#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// Owns a POSIX file descriptor.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release();
    // Closes, ignoring errors (best effort).
    void reset();

private:
    int fd_ = -1;
};

// Errors of these helpers are std::filesystem::filesystem_error carrying errno and the path.

// Creates a new file that must not exist (O_CREAT|O_EXCL|O_NOFOLLOW), open for writing.
// An existing path, a dangling link included, fails with std::errc::file_exists.
FileDescriptor createExclusive(const std::filesystem::path& path, mode_t mode = 0600);
// Opens a regular file for reading (links followed); a FIFO, device, socket or folder is
// refused without blocking.
FileDescriptor openForReading(const std::filesystem::path& path);

void writeAll(int fd, std::span<const std::uint8_t> bytes, const std::filesystem::path& path);
// Reads up to bytes.size(); returns the count (0 at end of file), retrying on EINTR.
std::size_t readSome(int fd, std::span<std::uint8_t> bytes, const std::filesystem::path& path);
// Reads exactly bytes.size() from `offset`; false when the file ends first.
bool readExactlyAt(int fd, std::span<std::uint8_t> bytes, std::uint64_t offset, const std::filesystem::path& path);
void seekTo(int fd, std::uint64_t offset, const std::filesystem::path& path);
void syncFile(int fd, const std::filesystem::path& path);
void syncDirectory(const std::filesystem::path& directory);

// Renames without ever replacing: false when `to` exists (nothing changed), else throws on failure.
bool renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// A name beside `target` for a temporary file: ".<name>.<random>.tmp" in the same folder, or
// ".<longNameStandIn>.<random>.tmp" where that would be longer than the folder's file system lets
// a name be.
std::filesystem::path temporarySibling(const std::filesystem::path& target, std::string_view longNameStandIn = "file");

// Writes a record atomically: a new file in the same folder (`mode`; unnamed while it is written
// where the file system allows, else under a temporary name), write, fsync, rename over
// `target`, fsync the folder. On failure the target is unchanged. Stale temporaries of earlier
// writes of this target that were killed are swept first (see sweepStaleTemporaries).
void writeFileAtomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                         mode_t mode = 0600);
void writeFileAtomically(const std::filesystem::path& target, const std::string& text, mode_t mode = 0600);
// The same through a temporary name of the caller's choosing, for stores that recognise their own
// leftovers by name (and sweep them themselves). `temporary` must lie in the target's folder and
// must not exist.
void writeFileAtomicallyVia(const std::filesystem::path& target, const std::filesystem::path& temporary,
                            std::span<const std::uint8_t> bytes, mode_t mode = 0600);

// Whole small regular file, never through a link; throws filesystem_error when it cannot be
// read or is larger than `maxBytes`.
std::vector<std::uint8_t> readSmallFile(const std::filesystem::path& path, std::uint64_t maxBytes);

// The first `limit` bytes (fewer when the file is shorter) of a regular file, for records read on
// the user-interface thread: a link at `path` is not followed and a FIFO, device or folder there is
// refused without blocking, so nothing but a bounded read of a real file can happen. Throws
// filesystem_error (ELOOP for a link, EINVAL for a file that is not regular).
std::vector<std::uint8_t> readRegularFilePrefix(const std::filesystem::path& path, std::size_t limit);

// The permission bits that a file created with `requested` gets in this process: its umask
// applied (read without changing it; 022 where it cannot be read).
mode_t permissionsUnderUmask(mode_t requested);

// Removes a file, ignoring every error (used only for files this process created).
void removeFileQuietly(const std::filesystem::path& path) noexcept;

}  // namespace kestrune
