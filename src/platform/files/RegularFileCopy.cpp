#include "platform/files/RegularFileCopy.hpp"

#include "platform/concurrency/CancellationError.hpp"
#include "platform/concurrency/TaskContext.hpp"
#include "platform/files/PendingFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kCopyChunkSize = 1024 * 1024;
// Larger: no bytes pass through this process, and cancellation is still checked often.
constexpr std::size_t kKernelCopyChunkSize = 8 * 1024 * 1024;
// A copy's temporary name is ".", the name, ".", a UUID and ".tmp"; a name too long for that is
// written under the stand-in's.
constexpr std::size_t kTemporaryNameOverhead = 1 + 1 + 36 + 4;
constexpr std::size_t kLongestName = 255;
constexpr std::string_view kLongNameStandIn = "copy";

std::error_code systemError(int error) { return std::error_code(error, std::system_category()); }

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

bool isTaken(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Copies input.size bytes from the input's offset to `out`: in the kernel while it can (no trip
// through this process, and shared blocks where the file system has them), else by reading and
// writing, which also names a failure as the source's or the destination's.
void copyBytes(const OpenedRegularFile& input, const fs::path& source, int out, const fs::path& destination,
               const CopyProgress& progress) {
    const std::uint64_t total = input.size;
    std::uint64_t done = 0;
    bool inKernel = true;
    std::vector<std::uint8_t> buffer;
    while (done < total) {
        checkCancellation();
        const std::uint64_t remaining = total - done;
        std::size_t got = 0;
        if (inKernel) {
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, kKernelCopyChunkSize));
            const ssize_t copied = ::copy_file_range(input.fd.get(), nullptr, out, nullptr, want, 0);
            if (copied < 0 && errno == EINTR) continue;
            if (copied <= 0) {
                // Unsupported here, or a failure (or an early end) that the plain copy then names.
                inKernel = false;
                continue;
            }
            got = static_cast<std::size_t>(copied);
        } else {
            if (buffer.empty()) {
                buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kCopyChunkSize, remaining)));
            }
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, buffer.size()));
            try {
                got = readSome(input.fd.get(), std::span<std::uint8_t>(buffer.data(), want), source);
            } catch (const fs::filesystem_error& error) {
                fail("The file " + quoted(source) + " could not be read", source, error.code().value());
            }
            if (got > 0) {
                try {
                    writeAll(out, std::span<const std::uint8_t>(buffer.data(), got), destination);
                } catch (const fs::filesystem_error& error) {
                    fail("The file " + quoted(destination) + " could not be written", destination,
                         error.code().value());
                }
            }
        }
        if (got == 0) {
            throw FileCopyError("The file " + quoted(source) + " changed while it was copied.", source,
                                systemError(EIO));
        }
        done += got;
        if (progress) progress(static_cast<double>(done) / static_cast<double>(total));
    }
}

}  // namespace

FileCopyError::FileCopyError(std::string description, const fs::path& path, std::error_code code)
    : fs::filesystem_error(description, path, code), description_(std::move(description)) {}

OpenedRegularFile openRegularFile(const fs::path& path, LinkPolicy links) {
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (links == LinkPolicy::refuse) flags |= O_NOFOLLOW;
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        if (errno == ELOOP && links == LinkPolicy::refuse) {
            const std::error_code code = systemError(ELOOP);
            throw FileCopyError("The file " + quoted(path) + " is a link, which is not accepted here.", path, code);
        }
        fail("The file " + quoted(path) + " could not be opened", path, errno);
    }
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

bool copyRegularFileExclusively(const fs::path& source, const fs::path& destination, mode_t mode,
                                const CopyProgress& progress) {
    OpenedRegularFile input = openRegularFile(source, LinkPolicy::follow);
    // A name that is plainly taken costs no copy; the publication at the end decides.
    if (isTaken(destination)) return false;
    const std::string name = destination.filename().string();
    const fs::path temporary = name.size() + kTemporaryNameOverhead <= kLongestName
                                   ? temporarySibling(destination)
                                   : temporarySibling(destination.parent_path() / kLongNameStandIn);
    PendingFile output;
    try {
        output = PendingFile::create(temporary, mode);
    } catch (const fs::filesystem_error& error) {
        fail("The file " + quoted(destination) + " could not be created", destination, error.code().value());
    }
    if (output.form() == PendingFile::Form::named) {
        // Only where copies need a temporary name can a killed one have left it behind.
        sweepStaleTemporaries(
            destination.parent_path(),
            [&name](std::string_view target) { return target == name || target == kLongNameStandIn; },
            kStaleTemporaryAge);
    }
    copyBytes(input, source, output.fd(), destination, progress);
    checkCancellation();
    if (::fsync(output.fd()) != 0 && errno != EINVAL) {
        fail("The file " + quoted(destination) + " could not be written", destination, errno);
    }
    try {
        if (!output.publishNoReplace(destination)) return false;
    } catch (const fs::filesystem_error& error) {
        fail("The file " + quoted(destination) + " could not be created", destination, error.code().value());
    }
    struct stat published {};
    const bool knowsPublished = ::fstat(output.fd(), &published) == 0;
    const int fd = output.descriptor().release();
    if (::close(fd) != 0 && errno != EINTR) {
        // The bytes may not all have arrived: the copy goes again, while it is still ours.
        const int error = errno;
        struct stat now {};
        if (knowsPublished && ::lstat(destination.c_str(), &now) == 0 && now.st_dev == published.st_dev &&
            now.st_ino == published.st_ino) {
            removeFileQuietly(destination);
        }
        fail("The file " + quoted(destination) + " could not be written", destination, error);
    }
    return true;
}

std::string fileErrorDescription(const fs::filesystem_error& error) {
    if (const auto* copy = dynamic_cast<const FileCopyError*>(&error)) return copy->description();
    return sentence(error.code());
}

}  // namespace kestrune
