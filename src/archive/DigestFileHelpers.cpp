/*
 * Turns stretches of a file into hex SHA-256 digests and answers small questions about paths and
 * sizes. The three sha256Hex overloads form a chain: the one without a descriptor opens the file,
 * the one with a chunk size allocates the buffer, and the one with a buffer reads, hashes and
 * joins the strings of hexByteStrings.
 */
#include "archive/DigestFileHelpers.hpp"

#include "archive/KestruneError.hpp"
#include "platform/concurrency/TaskContext.hpp"
#include "platform/files/SafeFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace kestrune {

namespace fs = std::filesystem;

namespace {
// A caller may pass any chunk size; the buffer stays bounded and the loop simply takes more turns.
constexpr std::size_t kLargestBuffer = 16 * 1024 * 1024;
}  // namespace

std::vector<std::string> hexByteStrings(const Sha256Digest& digest) {
    std::vector<std::string> strings;
    strings.reserve(digest.size());
    for (std::uint8_t byte : digest) {
        // Room for two digits and the terminator that snprintf writes; only the digits are copied,
        // so byte 10 gives "0a".
        char text[3];
        std::snprintf(text, sizeof text, "%02x", static_cast<unsigned>(byte));
        strings.emplace_back(text, 2);
    }
    return strings;
}

std::string lastPathComponent(const fs::path& path) {
    fs::path trimmed = path;
    // "a/dir/" has an empty last component, so its parent "a/dir" is tried and gives "dir". The
    // root check ends the loop for "/", which is its own parent.
    while (!trimmed.empty() && !trimmed.has_filename() && trimmed != trimmed.root_path()) {
        trimmed = trimmed.parent_path();
    }
    return trimmed.filename().string();
}

std::uint64_t regularFileSize(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        throw fs::filesystem_error("Cannot read file attributes", path, std::error_code(errno, std::system_category()));
    }
    if (!S_ISREG(info.st_mode) || info.st_size < 0) {
        throw KestruneError::ioFailure("Expected a regular file at " + lastPathComponent(path) + ".");
    }
    return static_cast<std::uint64_t>(info.st_size);
}

std::string sha256Hex(const fs::path& path, std::uint64_t offset, std::uint64_t length, std::ptrdiff_t chunkSize) {
    // Checked before opening, so a bad size is reported even when the file is missing.
    if (chunkSize < 1) {
        throw KestruneError::ioFailure("The SHA-256 chunk size must be positive.");
    }
    const FileDescriptor fd = openForReading(path);
    return sha256Hex(fd.get(), path, offset, length, chunkSize);
}

std::string sha256Hex(int fd, const fs::path& path, std::uint64_t offset, std::uint64_t length,
                      std::ptrdiff_t chunkSize) {
    if (chunkSize < 1) {
        throw KestruneError::ioFailure("The SHA-256 chunk size must be positive.");
    }
    const std::uint64_t size = std::min<std::uint64_t>({static_cast<std::uint64_t>(chunkSize), length, kLargestBuffer});
    // A length of 0 would give an empty buffer, which the next overload rejects; one byte lets it
    // return the digest of no data.
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::max<std::uint64_t>(size, 1)));
    return sha256Hex(fd, path, offset, length, buffer);
}

std::string sha256Hex(int fd, const fs::path& path, std::uint64_t offset, std::uint64_t length,
                      std::span<std::uint8_t> buffer) {
    if (buffer.empty()) {
        throw KestruneError::ioFailure("The SHA-256 chunk size must be positive.");
    }
    // pread takes a signed offset, so a larger value would not survive the cast.
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) {
        throw fs::filesystem_error("Cannot seek file", path, std::make_error_code(std::errc::invalid_argument));
    }
    ::posix_fadvise(fd, static_cast<off_t>(offset), 0, POSIX_FADV_SEQUENTIAL);

    Sha256 hash;
    const std::size_t chunk = buffer.size();
    std::uint64_t position = offset;
    std::uint64_t remaining = length;
    while (remaining > 0) {
        if (isCurrentTaskCancelled()) {
            throw KestruneError::operationCancelled();
        }
        // With 10 bytes left and a 4-byte buffer, the turns ask for 4, 4 and 2.
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, chunk));
        // Fill the chunk unless the file ends: a short read is not yet the end of the file.
        std::size_t got = 0;
        while (got < wanted) {
            const ssize_t count = ::pread(fd, buffer.data() + got, wanted - got, static_cast<off_t>(position + got));
            if (count < 0) {
                if (errno == EINTR) continue;
                throw fs::filesystem_error("Cannot read file", path, std::error_code(errno, std::system_category()));
            }
            if (count == 0) break;
            got += static_cast<std::size_t>(count);
        }
        // A partly filled chunk is still hashed, and the turn after it finds nothing. Asking for
        // 10 bytes of a 7-byte file with a 4-byte buffer hashes 4 and 3, then throws with 3 left.
        if (got == 0) {
            throw KestruneError::resourceLengthMismatch("The file ended with " + std::to_string(remaining) +
                                                        " bytes left to hash.");
        }
        hash.update(buffer.data(), got);
        position += got;
        remaining -= got;
    }
    const auto strings = hexByteStrings(hash.finish());
    std::string hex;
    hex.reserve(64);
    for (const auto& s : strings) hex += s;
    return hex;
}

}  // namespace kestrune
