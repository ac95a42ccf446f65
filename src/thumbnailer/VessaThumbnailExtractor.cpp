/*
 * Finds the photo in an archive, reads its bytes and puts a finished file in place. The descriptor
 * and size from openArchive go to locatePhoto, which checks the manifest's claims and returns an
 * absolute range; readPhoto then walks that range through readAt. Every function is handed its
 * state, so calls share nothing but the descriptor. writeOutput stands apart and handles only the
 * result.
 */
#include "thumbnailer/VessaThumbnailExtractor.hpp"

#include "archive/VessaLightManifest.hpp"
#include "thumbnailer/VessaThumbnailError.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void refuse(const char* message) { throw VessaThumbnailError::invalidArchive(message); }

[[noreturn]] void failFile(const char* what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::system_category()));
}

}  // namespace

FileDescriptor VessaThumbnailExtractor::openArchive(const fs::path& archive, std::optional<std::uint64_t>& size) {
    // O_NONBLOCK: a FIFO named as the archive would otherwise hold the open until a writer came.
    FileDescriptor fd(::open(archive.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) failFile("Cannot open file", archive, errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) failFile("Cannot read file attributes", archive, errno);
    size.reset();
    // A directory or FIFO opens without error here but leaves size empty, so judging it is left to
    // the checks in locatePhoto.
    if (S_ISREG(info.st_mode) && info.st_size >= 0) size = static_cast<std::uint64_t>(info.st_size);
    return fd;
}

VessaThumbnailExtractor::PhotoRange VessaThumbnailExtractor::locatePhoto(int fd, std::optional<std::uint64_t> size,
                                                                         const fs::path& archive) {
    const VessaLightManifest table = VessaLightManifest::read(fd, size, archive);
    using Failure = VessaLightManifest::Failure;
    // refuse never returns, so no case needs a break after it. With no default, a Failure value
    // added later would run on as if the manifest were good until it gets a case here.
    switch (table.failure) {
        case Failure::none: break;
        case Failure::size: refuse("could not determine archive size");
        case Failure::header: refuse("truncated header");
        case Failure::magic: refuse("invalid magic");
        case Failure::majorVersion:
        case Failure::flags: refuse("unsupported format version");
        case Failure::manifestLength: refuse("invalid manifest length");
        case Failure::bounds: refuse("manifest is out of bounds");
        case Failure::truncated: refuse("truncated manifest");
        case Failure::json: refuse("invalid manifest JSON");
    }
    // The first entry with the role wins; later photo entries are ignored.
    const auto photo = std::find_if(table.resources.begin(), table.resources.end(),
                                    [](const auto& resource) { return resource.role == "photo"; });
    if (photo == table.resources.end()) refuse("photo payload is missing");
    if (photo->length == 0 || photo->originalFilename.empty()) refuse("invalid photo payload");
    if (photo->length > kMaximumPhotoLength) refuse("photo payload too large");
    const std::uint64_t payloadStart = table.payloadStart();
    // Compares by subtraction because the sum could wrap: with payloadStart 100 and an offset of
    // UINT64_MAX - 50, adding would give 49, a position inside the header area.
    if (photo->offset > UINT64_MAX - payloadStart) refuse("photo payload is out of bounds");
    const std::uint64_t start = payloadStart + photo->offset;
    // A photo may end exactly at the archive's end: with size 1000 and start 400, length 600
    // passes and 601 is refused. size must hold a value by this point.
    if (photo->length > UINT64_MAX - start || start + photo->length > *size) refuse("photo payload is out of bounds");
    return {start, photo->length, photo->originalFilename};
}

void VessaThumbnailExtractor::readPhoto(int fd, const PhotoRange& photo, const fs::path& archive,
                                        const std::function<void(std::span<const std::uint8_t>)>& sink) {
    // A photo shorter than kChunkSize gets a buffer of just its own length.
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(std::min<std::uint64_t>(photo.length, kChunkSize)));
    std::uint64_t position = photo.start;
    std::uint64_t remaining = photo.length;
    while (remaining > 0) {
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, chunk.size()));
        const std::size_t count = readAt(fd, position, std::span(chunk).first(wanted), archive);
        // Without this, a file that shrank would keep the loop going forever, as remaining would
        // no longer fall.
        if (count == 0) refuse("truncated photo payload");
        sink(std::span<const std::uint8_t>(chunk.data(), count));
        // Advances by what came, not by what was wanted, so a short read is continued at the right
        // byte.
        position += count;
        remaining -= count;
    }
}

std::size_t VessaThumbnailExtractor::readAt(int fd, std::uint64_t position, std::span<std::uint8_t> into,
                                            const fs::path& archive) {
    ssize_t count = 0;
    do {
        // pread takes its own position and leaves the descriptor's offset alone, so reads may come
        // in any order. A read interrupted by a signal is simply repeated.
        count = ::pread(fd, into.data(), into.size(), static_cast<off_t>(position));
    } while (count < 0 && errno == EINTR);
    if (count < 0) failFile("Cannot read file", archive, errno);
    return static_cast<std::size_t>(count);
}

void VessaThumbnailExtractor::writeOutput(const fs::path& output, std::span<const std::uint8_t> bytes) {
    // Being in the output's directory keeps the rename within one filesystem, where it replaces
    // the target in one step.
    const fs::path temporary = temporarySibling(output);
    FileDescriptor file;
    try {
        file = createExclusive(temporary, 0600);
    } catch (const fs::filesystem_error&) {
        refuse("could not create thumbnail cache file");
    }
    try {
        writeAll(file.get(), bytes, temporary);
        // release() comes first so that the reset in the handler can't close the same descriptor
        // number twice. Closing before the rename lets a late write error surface while the old
        // output is still untouched.
        if (::close(file.release()) != 0) failFile("Cannot close file", temporary, errno);
        if (::rename(temporary.c_str(), output.c_str()) != 0) failFile("Cannot rename file", output, errno);
    } catch (...) {
        // Still holds the descriptor only if writing failed; after the close it has nothing left
        // to do.
        file.reset();
        removeFileQuietly(temporary);
        throw;
    }
}

}  // namespace kestrune
