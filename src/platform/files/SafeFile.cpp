/*
 * Wraps the POSIX file calls so that failures surface as filesystem_error with errno, and builds
 * atomic replacement of small files on top of them. An atomic write sweeps old leftovers, picks a
 * temporary name beside the target, writes and syncs a PendingFile, publishes it over the target
 * and then syncs the folder; that order is what lets the result survive a crash. The functions
 * that open a path for reading do so without blocking and insist on a regular file before any data
 * is read.
 */
#include "platform/files/SafeFile.hpp"

#include "platform/crypto/Uuid.hpp"
#include "platform/files/FolderHandle.hpp"
#include "platform/files/PendingFile.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string_view>
#include <vector>

namespace kestrune {

namespace fs = std::filesystem;

namespace {
[[noreturn]] void fail(const char* what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::system_category()));
}
}  // namespace

// The old descriptor is closed before the new one is taken, and release() leaves `other` empty, so
// each descriptor keeps a single owner.
FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        reset();
        fd_ = other.release();
    }
    return *this;
}

// The caller must close the returned descriptor; -1 marks this object as empty, so its reset()
// does nothing.
int FileDescriptor::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void FileDescriptor::reset() {
    // 0 is a valid descriptor, so only negative values count as empty.
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

// Fails when anything already has the name, even a dangling link, so an existing file is never
// opened or truncated.
FileDescriptor createExclusive(const fs::path& path, mode_t mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) fail("Cannot create file", path, errno);
    return FileDescriptor(fd);
}

// Unlike readSmallFile, this follows a link at the last component.
FileDescriptor openForReading(const fs::path& path) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer, out of reach of
    // any stop request.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) fail("Cannot open file", path, errno);
    return requireRegularFile(FileDescriptor(fd), path);
}

void writeAll(int fd, std::span<const std::uint8_t> bytes, const fs::path& path) {
    // write() may take only part: of 10 bytes it may accept 6, and the next round offers the
    // remaining 4. After a failure the part already written stays in the file.
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            fail("Cannot write file", path, errno);
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
}

// Makes one successful read, which may be shorter than asked. 0 means the end of the file (or an
// empty span), so callers loop until then.
std::size_t readSome(int fd, std::span<std::uint8_t> bytes, const fs::path& path) {
    while (true) {
        const ssize_t count = ::read(fd, bytes.data(), bytes.size());
        if (count >= 0) return static_cast<std::size_t>(count);
        if (errno != EINTR) fail("Cannot read file", path, errno);
    }
}

// pread leaves the descriptor's own offset alone. Asking for 8 bytes at offset 100 of a 104-byte
// file reads 4, then 0, and returns false with the first 4 bytes of the buffer already
// overwritten.
bool readExactlyAt(int fd, std::span<std::uint8_t> bytes, std::uint64_t offset, const fs::path& path) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t count =
            ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (count < 0) {
            if (errno == EINTR) continue;
            fail("Cannot read file", path, errno);
        }
        if (count == 0) return false;
        done += static_cast<std::size_t>(count);
    }
    return true;
}

void seekTo(int fd, std::uint64_t offset, const fs::path& path) {
    // off_t is signed, so a larger value would turn negative in the cast below.
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) fail("Cannot seek file", path, EINVAL);
    if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) fail("Cannot seek file", path, errno);
}

void syncFile(int fd, const fs::path& path) {
    if (::fsync(fd) != 0) fail("Cannot sync file", path, errno);
}

// Syncing a file does not make its directory entry durable; that takes a sync of the folder.
// EINVAL is tolerated because some file systems cannot sync a directory.
void syncDirectory(const fs::path& directory) {
    const fs::path target = directory.empty() ? fs::path(".") : directory;
    const int fd = ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fail("Cannot open directory", target, errno);
    FileDescriptor owner(fd);
    if (::fsync(fd) != 0 && errno != EINVAL) fail("Cannot sync directory", target, errno);
}

bool renameNoReplace(const fs::path& from, const fs::path& to) {
#ifdef SYS_renameat2
    if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno == EEXIST) return false;
    // These codes mean that the kernel or the file system lacks the flag, so the hard link below
    // gets its turn; other errors are final.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) fail("Cannot rename file", to, errno);
#endif
    // File systems without renameat2: a hard link never replaces either.
    if (::link(from.c_str(), to.c_str()) != 0) {
        if (errno == EEXIST) return false;
        fail("Cannot rename file", to, errno);
    }
    ::unlink(from.c_str());
    return true;
}

fs::path temporarySibling(const fs::path& target, std::string_view longNameStandIn) {
    constexpr std::size_t kOverhead = 1 + 1 + 36 + 4;  // ".", ".", the UUID, ".tmp"
    const fs::path folder = target.parent_path();
    long longest = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    // pathconf returns -1 for a folder it cannot query as well as for no limit.
    if (longest <= 0) longest = NAME_MAX;
    std::string kept = target.filename().string();
    if (kept.size() + kOverhead > static_cast<std::size_t>(longest)) kept = longNameStandIn;
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about "." + a temporary string.
    std::string name = ".";
    name += kept;
    name += '.';
    name += Uuid::random().toString();
    name += ".tmp";
    return folder / name;
}

void writeFileAtomically(const fs::path& target, std::span<const std::uint8_t> bytes, mode_t mode) {
    // Leftovers of earlier writes of this record that were killed in the moment they had a name.
    const std::string name = target.filename().string();
    sweepStaleTemporaries(
        target.parent_path(), [&name](std::string_view of) { return of == name; }, kStaleTemporaryAge);
    // The temporary sits in the target's folder because rename cannot cross file systems.
    writeFileAtomicallyVia(target, temporarySibling(target), bytes, mode);
}

void writeFileAtomicallyVia(const fs::path& target, const fs::path& temporary, std::span<const std::uint8_t> bytes,
                            mode_t mode) {
    // Written unnamed where possible: the temporary name then exists only between linking and
    // the rename, and a kill while writing leaves nothing. A failure removes what was made.
    PendingFile file = PendingFile::create(temporary, mode);
    writeAll(file.fd(), bytes, file.path());
    // Must precede publishing: otherwise a crash could leave the target's name on a file whose
    // bytes never reached the disk.
    syncFile(file.fd(), file.path());
    file.publishReplacing(target);
    // Makes the rename itself durable. If this throws, the target has already been replaced.
    syncDirectory(target.parent_path());
}

void writeFileAtomically(const fs::path& target, const std::string& text, mode_t mode) {
    writeFileAtomically(target,
                        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                        mode);
}

std::vector<std::uint8_t> readSmallFile(const fs::path& path, std::uint64_t maxBytes) {
    // Records are files of our own: a link in their place was planted, so it is not followed.
    const int opened = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (opened < 0) fail("Cannot open file", path, errno);
    return readWholeSmallFile(requireRegularFile(FileDescriptor(opened), path), path, maxBytes);
}

std::vector<std::uint8_t> readRegularFilePrefix(const fs::path& path, std::size_t limit) {
    // O_NONBLOCK keeps the open itself from waiting for a FIFO's writer.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) fail("Cannot open file", path, errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) fail("Cannot inspect file", path, errno);
    if (!S_ISREG(info.st_mode)) fail("Not a regular file", path, EINVAL);
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) fail("Cannot read file", path, errno);
    const auto size = static_cast<std::uint64_t>(info.st_size);
    // The extra byte lets a file that grew after fstat show up as longer. With size 10 and limit
    // 100 the buffer is 11 bytes, and an unchanged file fills 10 before the read of 0; with size
    // 100 and limit 50 it is 50.
    std::vector<std::uint8_t> bytes(size < limit ? static_cast<std::size_t>(size) + 1 : limit);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::size_t count = readSome(fd.get(), std::span(bytes).subspan(done), path);
        if (count == 0) break;
        done += count;
    }
    bytes.resize(done);
    return bytes;
}

// Works out which bits a newly created file would get: 0666 under a mask of 022 gives 0644. When
// the mask cannot be read from /proc, 022 is assumed.
mode_t permissionsUnderUmask(mode_t requested) {
    // umask() itself cannot be read without setting it, which would race with other threads.
    mode_t mask = 022;
    if (const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC); fd >= 0) {
        char text[4096];
        const ssize_t count = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        if (count > 0) {
            const std::string_view status(text, static_cast<std::size_t>(count));
            // The leading newline ties the match to the start of a line, so the text cannot match
            // inside another field.
            constexpr std::string_view field = "\nUmask:\t";
            if (const auto at = status.find(field); at != std::string_view::npos) {
                mode_t read = 0;
                std::size_t digits = 0;
                for (std::size_t i = at + field.size(); i < status.size() && status[i] >= '0' && status[i] <= '7';
                     ++i, ++digits) {
                    // The digits are octal: "0027" runs through 0, 0, 2 and 2 * 8 + 7 = 23, which
                    // is 027.
                    read = static_cast<mode_t>(read * 8 + static_cast<mode_t>(status[i] - '0'));
                }
                if (digits > 0) mask = read & 0777;
            }
        }
    }
    return requested & ~mask & 07777;
}

// Errors are ignored, which lets cleanup paths call this while another error is being reported. A
// link is removed itself, not its target.
void removeFileQuietly(const fs::path& path) noexcept {
    ::unlink(path.c_str());
}

}  // namespace kestrune
