/*
 * Copies a byte range of a source into a file of its own while hashing it, and sweeps away such
 * files once they are old. The two halves meet in the shared name prefix: staging puts it on each
 * file it makes, and the sweep looks at no other names.
 */
#include "transfers/ZorvaneUploadChunkStaging.hpp"

#include "platform/crypto/Sha256.hpp"
#include "platform/crypto/Uuid.hpp"
#include "platform/files/SafeFile.hpp"
#include "share-wire/ZorvaneShareError.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <string_view>
#include <system_error>
#include <vector>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kStagingPiece = 1024 * 1024;
constexpr double kStaleChunkAgeSeconds = 24 * 60 * 60;

}  // namespace

ZorvaneStagedUploadChunk stageUploadChunk(const fs::path& source, std::int64_t offset, std::int64_t length,
                                          const fs::path& directory) {
    const fs::path chunkFile = directory / (kUploadChunkFilePrefix + Uuid::random().toString());
    FileDescriptor out = createExclusive(chunkFile, 0600);
    try {
        const FileDescriptor in = openForReading(source);
        // A negative offset is raised to 0 before the cast, which would otherwise turn -1 into a
        // huge unsigned position.
        seekTo(in.get(), static_cast<std::uint64_t>(std::max<std::int64_t>(offset, 0)), source);
        Sha256 hash;
        std::vector<std::uint8_t> buffer;
        std::int64_t remaining = length;
        while (remaining > 0) {
            // The last request shrinks to what is left, so no read passes the end of the range:
            // with full reads, 2,500,000 bytes go as 1,048,576, 1,048,576 and 402,848.
            buffer.resize(static_cast<std::size_t>(std::min<std::int64_t>(remaining, kStagingPiece)));
            const std::size_t count = readSome(in.get(), buffer, source);
            if (count == 0) throw ZorvaneShareError::integrity("local file changed or ended during upload");
            // A read may give fewer bytes than asked for, so just the bytes received are hashed,
            // written and counted off.
            const std::span<const std::uint8_t> piece(buffer.data(), count);
            hash.update(piece);
            writeAll(out.get(), piece, chunkFile);
            remaining -= static_cast<std::int64_t>(count);
        }
        out.reset();
        const Sha256Digest digest = hash.finish();
        return {chunkFile, hexLower(digest)};
    } catch (...) {
        out.reset();
        removeFileQuietly(chunkFile);
        throw;
    }
}

void removeStaleUploadChunks(const fs::path& directory, double nowSecondsSince1970) {
    std::error_code error;
    fs::directory_iterator entries(directory, error);
    if (error) return;
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        if (std::string_view(name).substr(0, std::string_view(kUploadChunkFilePrefix).size()) !=
            kUploadChunkFilePrefix) {
            continue;
        }
        struct stat info {};
        // lstat examines the entry itself, so a link bearing the prefix is skipped instead of
        // being judged by its target.
        if (::lstat(entry.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        const double modified = static_cast<double>(info.st_mtim.tv_sec) + info.st_mtim.tv_nsec / 1e9;
        // A file aged exactly 86,400 seconds stays, as does one with a modification time in the
        // future, whose age is negative.
        if (nowSecondsSince1970 - modified > kStaleChunkAgeSeconds) removeFileQuietly(entry.path());
    }
}

}  // namespace kestrune
