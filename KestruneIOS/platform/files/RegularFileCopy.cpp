/*
 * Opens, reads and copies regular files, turning a failed step into a sentence that names the file
 * and keeps the errno. Reading and copying both start at openRegularFile() and then work on its
 * descriptor, so a path that is replaced later does not change what they read. Errors of the lower
 * read and write helpers are caught and thrown again with the file and the step. The copy creates
 * its destination exclusively and takes it back when an exception passes through.
 */
#include "platform/files/RegularFileCopy.hpp"

#include "platform/concurrency/CancellationError.hpp"
#include "platform/concurrency/TaskContext.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

// Also the most that is copied between two cancellation checks.
constexpr std::size_t kCopyChunkSize = 1024 * 1024;

std::error_code systemError(int error) { return std::error_code(error, std::system_category()); }

// The sentence shows just the last component; the full path travels in the exception.
std::string quoted(const fs::path& path) { return "\"" + path.filename().string() + "\""; }

// "No such file or directory" → "No such file or directory."
std::string sentence(const std::error_code& code) {
    std::string text = code.message();
    if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    if (text.empty() || text.back() != '.') text += '.';
    return text;
}

[[noreturn]] void fail(const std::string& what, const fs::path& path, int error) {
    const std::error_code code = systemError(error);
    throw FileCopyError(what + ": " + sentence(code), path, code);
}

}  // namespace

// The base class is initialized before the member, so it has copied the text by the time the
// string is moved.
FileCopyError::FileCopyError(std::string description, const fs::path& path, std::error_code code)
    : fs::filesystem_error(description, path, code), description_(std::move(description)) {}

OpenedRegularFile openRegularFile(const fs::path& path, LinkPolicy links) {
    // O_NOCTTY keeps a terminal from becoming the controlling one before fstat can refuse it, and
    // O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (links == LinkPolicy::refuse) flags |= O_NOFOLLOW;
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        // O_NOFOLLOW reports a link at the last component as ELOOP, whose system text speaks of
        // too many links and would puzzle the user.
        if (errno == ELOOP && links == LinkPolicy::refuse) {
            const std::error_code code = systemError(ELOOP);
            throw FileCopyError("The file " + quoted(path) + " is a link, which is not accepted here.", path, code);
        }
        fail("The file " + quoted(path) + " could not be opened", path, errno);
    }
    // The descriptor has an owner from here on, so the throws below close it.
    OpenedRegularFile opened{FileDescriptor(fd), 0};
    struct stat info {};
    if (::fstat(fd, &info) != 0) fail("The file " + quoted(path) + " could not be inspected", path, errno);
    if (!S_ISREG(info.st_mode)) {
        const std::error_code code = systemError(S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
        throw FileCopyError("The item " + quoted(path) + " is not a regular file.", path, code);
    }
    // Reads of a regular file never block; blocking mode is restored for plain read semantics.
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        fail("The file " + quoted(path) + " could not be prepared for reading", path, errno);
    }
    opened.size = static_cast<std::uint64_t>(info.st_size);
    return opened;
}

std::vector<std::uint8_t> readRegularFilePrefix(const fs::path& path, std::size_t maxBytes, LinkPolicy links) {
    OpenedRegularFile file = openRegularFile(path, links);
    std::vector<std::uint8_t> bytes(maxBytes);
    std::size_t filled = 0;
    try {
        // One read may return less than asked, so reading goes on until the buffer is full or the
        // file ends. A 10-byte file with maxBytes 64 gives 10 bytes after the resize.
        while (filled < maxBytes) {
            const std::size_t count =
                readSome(file.fd.get(), std::span<std::uint8_t>(bytes.data() + filled, maxBytes - filled), path);
            if (count == 0) break;
            filled += count;
        }
    } catch (const fs::filesystem_error& error) {
        fail("The file " + quoted(path) + " could not be read", path, error.code().value());
    }
    bytes.resize(filled);
    return bytes;
}

bool copyRegularFileExclusively(const fs::path& source, const fs::path& destination, mode_t mode) {
    OpenedRegularFile input = openRegularFile(source, LinkPolicy::follow);
    const int out = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (out < 0) {
        if (errno == EEXIST) return false;
        fail("The file " + quoted(destination) + " could not be created", destination, errno);
    }
    FileDescriptor output(out);
    // What this call created, so that a failure removes exactly that and not a file that took
    // the name meanwhile.
    struct stat created {};
    const bool knowsCreated = ::fstat(out, &created) == 0;
    try {
        // The buffer has 1 byte to 1 MiB: a 300-byte file gets 300 bytes, a 5 MiB file 1 MiB. An
        // empty file gets one byte, so the size is not zero, and skips the loop.
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(
            kCopyChunkSize, std::max<std::uint64_t>(input.size, 1))));
        std::uint64_t remaining = input.size;
        while (remaining > 0) {
            checkCancellation();
            // Capped by what remains, so bytes appended to the source meanwhile are not copied.
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, buffer.size()));
            std::size_t got = 0;
            try {
                got = readSome(input.fd.get(), std::span<std::uint8_t>(buffer.data(), want), source);
            } catch (const fs::filesystem_error& error) {
                fail("The file " + quoted(source) + " could not be read", source, error.code().value());
            }
            if (got == 0) {
                throw FileCopyError("The file " + quoted(source) + " changed while it was copied.", source,
                                    systemError(EIO));
            }
            try {
                writeAll(output.get(), std::span<const std::uint8_t>(buffer.data(), got), destination);
            } catch (const fs::filesystem_error& error) {
                fail("The file " + quoted(destination) + " could not be written", destination, error.code().value());
            }
            remaining -= got;
        }
        checkCancellation();
        // fsync gives EINVAL for files that do not support syncing, which is not a failed write.
        if (::fsync(output.get()) != 0 && errno != EINVAL) {
            fail("The file " + quoted(destination) + " could not be written", destination, errno);
        }
        // Ownership is given up before the close; otherwise a failing close would lead the handler
        // below to close the same number again. After EINTR, Linux has already released the
        // descriptor.
        const int fd = output.release();
        if (::close(fd) != 0 && errno != EINTR) {
            fail("The file " + quoted(destination) + " could not be written", destination, errno);
        }
    } catch (...) {
        output.reset();
        struct stat now {};
        // Device and inode together identify the file, and lstat looks at the name itself, so a
        // link put there meanwhile does not match.
        if (knowsCreated && ::lstat(destination.c_str(), &now) == 0 && now.st_dev == created.st_dev &&
            now.st_ino == created.st_ino) {
            removeFileQuietly(destination);
        }
        throw;
    }
    return true;
}

std::string fileErrorDescription(const fs::filesystem_error& error) {
    if (const auto* copy = dynamic_cast<const FileCopyError*>(&error)) return copy->description();
    return sentence(error.code());
}

}  // namespace kestrune
