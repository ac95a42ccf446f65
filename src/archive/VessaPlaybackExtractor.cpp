/*
 * Unpacks the photo and paired video of an archive into a private staging folder so that they can
 * be opened as ordinary files. extract reads the light manifest, finds the two resources, checks
 * that both byte ranges lie inside the archive, and only then copies. The folder's name is derived
 * from the archive's path, size and modification time, so an unchanged archive finds its earlier
 * files again and copyPayload can skip them. Defects in the archive are thrown as
 * VessaPlaybackError, and most system call failures as filesystem_error.
 */
#include "archive/VessaPlaybackExtractor.hpp"

#include "archive/ArchiveFileOps.hpp"
#include "archive/VessaLightManifest.hpp"
#include "platform/concurrency/TaskContext.hpp"
#include "platform/files/DirectoryRoots.hpp"
#include "platform/files/SafeFile.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <vector>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

// Counts the characters after the dot.
constexpr std::size_t kLongestExtension = 10;

[[noreturn]] void invalid(const char* reason) { throw VessaPlaybackError::invalidArchive(reason); }

// Takes its error code from errno, so call it directly after the failed system call, before
// anything else can overwrite errno.
[[noreturn]] void failFile(const char* what, const fs::path& path) {
    throw fs::filesystem_error(what, path, std::error_code(errno, std::system_category()));
}

// Reads up to bytes.size() from `offset`, stopping early only at the end of the file.
std::size_t readUpTo(int fd, std::span<std::uint8_t> bytes, std::uint64_t offset, const fs::path& path) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // pread takes its own offset and leaves the descriptor's position alone, so reads of
        // different resources do not disturb each other.
        const ssize_t count = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (count < 0) {
            // A signal interrupted the call before any byte arrived, so it is simply repeated.
            if (errno == EINTR) continue;
            failFile("Cannot read file", path);
        }
        if (count == 0) break;
        done += static_cast<std::size_t>(count);
    }
    return done;
}

std::string lowercasedAscii(std::string text) {
    for (auto& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// The extension of a name from the manifest, lower-cased, when it is 1 to 10 ASCII letters or
// digits; anything else could steer the staged file's name and is not used. A name holding NUL
// was never a real file name, so nothing in it is trusted.
std::optional<std::string> usableExtension(const std::string& originalFilename) {
    if (originalFilename.find('\0') != std::string::npos) return std::nullopt;
    const std::string extension = fs::path(originalFilename).filename().extension().string();
    // The extension still includes its dot here, hence 2 to 11 characters. "IMG_1.HEIC" gives
    // "heic"; a name such as ".mov" has no extension by the rules of std::filesystem and gives
    // nothing.
    if (extension.size() < 2 || extension.size() > kLongestExtension + 1) return std::nullopt;
    const std::string text = extension.substr(1);
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
    if (!plain) return std::nullopt;
    return lowercasedAscii(text);
}

std::optional<std::uint64_t> checkedSum(std::uint64_t a, std::uint64_t b) {
    // Compares before adding, because an unsigned sum would wrap around to a small number and then
    // pass a bounds check.
    if (b > UINT64_MAX - a) return std::nullopt;
    return a + b;
}

fs::path viewerRoot() { return DirectoryRoots::shared().viewerStagingFolder(); }

// True when `destination` names an entry of a key folder of our own staging tree, links resolved.
bool isInOwnStagingTree(const fs::path& destination) {
    std::error_code rootError;
    std::error_code folderError;
    const fs::path root = fs::canonical(viewerRoot(), rootError);
    const fs::path folder = fs::canonical(destination.parent_path(), folderError);
    // Only a direct child of the root counts as a key folder. If either path cannot be resolved
    // the answer is false, which keeps the caller from deleting anything.
    return !rootError && !folderError && folder.parent_path() == root;
}

// A folder where a staged file belongs keeps the rename from ever succeeding. One inside our own
// staging tree is ours to clear; anything else is not touched.
void clearFolderInTheWay(const fs::path& destination) {
    struct stat info {};
    // lstat does not follow links, so a symbolic link to a folder does not count as one here and
    // is left for the rename to replace.
    if (::lstat(destination.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
    if (!isInOwnStagingTree(destination)) invalid("could not create staging file");
    std::error_code error;
    fs::remove_all(destination, error);
    if (error) invalid("could not create staging file");
}

}  // namespace

std::uint64_t VessaPlaybackExtractor::archiveSize(const fs::path& archive) {
    struct stat info {};
    // stat follows links, so a link to a regular file is measured by its target. Folders, pipes
    // and devices are refused below.
    if (::stat(archive.c_str(), &info) != 0) failFile("Cannot read file attributes", archive);
    if (!S_ISREG(info.st_mode) || info.st_size < 0) invalid("could not determine archive size");
    return static_cast<std::uint64_t>(info.st_size);
}

// Joins the three values into one text, such as "/a/b|1000|1714566896.0", and hashes it with
// 64-bit FNV-1a. A changed size or time therefore leads to a different folder name. A missing size
// or time counts as 0.
std::string VessaPlaybackExtractor::stagingKey(const std::string& path, std::optional<std::uint64_t> size,
                                               std::optional<double> modificationTime) {
    // Shortest text that reads back to the same double, always with a fraction ("1714566896.0").
    const double value = modificationTime.value_or(0.0);
    // Large enough for fixed notation, in which the largest double takes 309 digits.
    char seconds[400];
    auto converted = std::to_chars(seconds, seconds + sizeof seconds, value, std::chars_format::fixed);
    if (converted.ec != std::errc()) converted = std::to_chars(seconds, seconds + sizeof seconds, value);
    std::string time(seconds, converted.ptr);
    // The "e" and "n" leave exponent forms, "inf" and "nan" as they are; only a bare whole number
    // gets the ".0".
    if (time.find_first_of(".en") == std::string::npos) time += ".0";
    const std::string text = path + "|" + std::to_string(size.value_or(0)) + "|" + time;
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char byte : text) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    }
    // A 64-bit value has at most 16 hex digits, plus the terminating NUL. Leading zeros are not
    // written, so keys can be shorter.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(hash));
    return hex;
}

fs::path VessaPlaybackExtractor::stagingDirectory(const fs::path& archive) {
    struct stat info {};
    if (::stat(archive.c_str(), &info) != 0) failFile("Cannot read file attributes", archive);
    const std::optional<std::uint64_t> size =
        info.st_size >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(info.st_size)) : std::nullopt;
    const double modified = static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
    // The path is made absolute so that the key does not depend on how the caller spelled a
    // relative path. Links are not resolved: the same archive reached through a link gets its own
    // folder.
    const fs::path folder = viewerRoot() / stagingKey(fs::absolute(archive).string(), size, modified);
    createPrivateDirectories(folder);
    return folder;
}

// Decides by content first, then by the original name, then by the type identifier. A file named
// "a.png" whose bytes start with FF D8 FF is therefore staged as "jpg".
std::string VessaPlaybackExtractor::photoFileExtension(int archiveFd, std::uint64_t offset,
                                                       const std::string& originalFilename,
                                                       const std::string& uniformTypeIdentifier,
                                                       const fs::path& archive) {
    std::array<std::uint8_t, 32> head{};
    // May return fewer than 32 bytes near the end of the file, so each signature test below checks
    // count first.
    const std::size_t count = readUpTo(archiveFd, head, offset, archive);
    if (count >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return "jpg";
    static constexpr std::uint8_t png[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    if (count >= 8 && std::equal(png, png + 8, head.begin())) return "png";
    // ISO media files such as HEIC and AVIF carry "ftyp" in bytes 4 to 7 and their major brand in
    // bytes 8 to 11.
    if (count >= 12 && head[4] == 'f' && head[5] == 't' && head[6] == 'y' && head[7] == 'p') {
        std::string brand;
        for (int i = 8; i < 12; ++i) brand.push_back(static_cast<char>(head[i]));
        const bool ascii = std::all_of(brand.begin(), brand.end(), [](char c) { return (c & 0x80) == 0; });
        // A brand with non-ASCII bytes becomes empty and matches none of the names below.
        brand = ascii ? lowercasedAscii(brand) : std::string();
        for (const char* heic : {"heic", "heix", "hevc", "hevx", "mif1", "msf1"}) {
            if (brand == heic) return "heic";
        }
        if (brand == "avif" || brand == "avis") return "avif";
    }
    if (auto extension = usableExtension(originalFilename)) return *extension;
    const std::string type = lowercasedAscii(uniformTypeIdentifier);
    // A substring is enough here: "public.jpeg" gives "jpg". If nothing matches, the neutral "img"
    // is used.
    if (type.find("jpeg") != std::string::npos || type.find("jpg") != std::string::npos) return "jpg";
    if (type.find("png") != std::string::npos) return "png";
    if (type.find("heic") != std::string::npos || type.find("heif") != std::string::npos) return "heic";
    return "img";
}

std::string VessaPlaybackExtractor::videoFileExtension(const std::string& originalFilename) {
    return usableExtension(originalFilename).value_or("mov");
}

void VessaPlaybackExtractor::copyPayload(int archiveFd, std::uint64_t offset, std::uint64_t length,
                                         const fs::path& destination, const fs::path& archive) {
    struct stat info {};
    // A regular file of the right length is taken as already staged and is not copied again. Its
    // content is not compared; the match rests on the folder's key and on the rename below, which
    // puts only complete copies under this name.
    if (::lstat(destination.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<std::uint64_t>(info.st_size) == length) {
        return;
    }
    clearFolderInTheWay(destination);
    // The copy is written next to its destination and renamed at the end, so a reader never sees a
    // half-written file. Both names must be on one file system for the rename to work.
    const fs::path temporary = temporarySibling(destination);
    FileDescriptor out;
    try {
        out = createExclusive(temporary, 0600);
    } catch (const fs::filesystem_error&) {
        invalid("could not create staging file");
    }
    try {
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(length, kCopyChunkSize)));
        std::uint64_t position = offset;
        std::uint64_t remaining = length;
        while (remaining > 0) {
            // Runs once per chunk, so a cancelled task does not have to wait for the whole
            // payload.
            checkCancellation();
            const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, buffer.size()));
            const std::size_t got = readUpTo(archiveFd, std::span(buffer.data(), wanted), position, archive);
            // The range was checked against the size measured earlier, so reaching the end here
            // means that the archive has become shorter since.
            if (got == 0) invalid("resource payload is truncated");
            writeAll(out.get(), std::span(buffer.data(), got), temporary);
            position += got;
            remaining -= got;
        }
        // Closing comes before the rename, so an error reported only at close still prevents the
        // file from being published.
        closeChecked(out, temporary);
        // Replaces a stale file of the wrong size; a reader holding the old one keeps its bytes.
        if (::rename(temporary.c_str(), destination.c_str()) != 0) {
            // A folder that appeared there after it was cleared.
            if (errno == EISDIR || errno == ENOTEMPTY || errno == EEXIST) invalid("could not create staging file");
            failFile("Cannot rename file", destination);
        }
    } catch (...) {
        // Every failure after the temporary file was created passes through here, so none leaves
        // it behind. The original exception goes on unchanged.
        out.reset();
        removeFileQuietly(temporary);
        throw;
    }
}

VessaPlaybackResources VessaPlaybackExtractor::extract(const fs::path& archive) {
    const std::uint64_t size = archiveSize(archive);
    if (size < VessaLightManifest::kHeaderSize) invalid("truncated fixed header");
    FileDescriptor fd = openForReading(archive);
    const VessaLightManifest table = VessaLightManifest::read(fd.get(), size, archive);
    using Failure = VessaLightManifest::Failure;
    // Every case other than none throws, and invalid is declared noreturn, so no case falls
    // through into the next.
    switch (table.failure) {
        case Failure::none: break;
        case Failure::size: invalid("could not determine archive size");
        case Failure::header: invalid("truncated fixed header");
        case Failure::magic: invalid("invalid magic");
        case Failure::majorVersion:
            throw VessaPlaybackError::invalidArchive("unsupported major version " + std::to_string(table.majorVersion));
        case Failure::flags:
            throw VessaPlaybackError::invalidArchive("unsupported header flags " + std::to_string(table.flags));
        case Failure::manifestLength: invalid("unreasonable manifest length");
        case Failure::bounds: invalid("manifest extends beyond file");
        case Failure::truncated: invalid("truncated manifest");
        case Failure::json: invalid("invalid manifest JSON");
    }
    const std::vector<VessaLightManifest::Resource>& resources = table.resources;

    auto find = [&](const char* role) -> const VessaLightManifest::Resource* {
        for (const auto& resource : resources) {
            // The first entry with the role wins; later duplicates and entries with other roles
            // are ignored.
            if (resource.role == role) return &resource;
        }
        return nullptr;
    };
    const VessaLightManifest::Resource* photo = find("photo");
    const VessaLightManifest::Resource* video = find("pairedVideo");
    if (photo == nullptr || video == nullptr) invalid("Live Photo resource pair is incomplete");

    const fs::path folder = stagingDirectory(archive);
    const std::uint64_t payloadStart = table.payloadStart();
    std::uint64_t starts[2] = {};
    // Both ranges are checked before either file is written, so a bad video entry does not leave a
    // freshly copied photo behind.
    for (int i = 0; i < 2; ++i) {
        const VessaLightManifest::Resource& resource = i == 0 ? *photo : *video;
        const auto start = checkedSum(payloadStart, resource.offset);
        const auto end = start ? checkedSum(*start, resource.length) : std::nullopt;
        // With the payload at 1000, an offset of 200 and a length of 300, the range is 1200 to
        // 1500 and the archive must hold at least 1500 bytes. An overflowing sum arrives here as
        // an empty end and is refused too.
        if (!end || resource.length == 0 || *end > size) invalid("resource payload is out of bounds");
        starts[i] = *start;
    }
    // Reads from the archive at the photo's start, so it has to follow the range check.
    const std::string photoExtension =
        photoFileExtension(fd.get(), starts[0], photo->originalFilename, photo->uniformTypeIdentifier, archive);
    const std::string videoExtension = videoFileExtension(video->originalFilename);
    VessaPlaybackResources staged{folder / ("photo." + photoExtension), folder / ("paired-video." + videoExtension)};
    copyPayload(fd.get(), starts[0], photo->length, staged.photoURL, archive);
    // If this copy fails, the photo staged just before stays in the folder, and a later call for
    // the unchanged archive reuses it.
    copyPayload(fd.get(), starts[1], video->length, staged.videoURL, archive);
    return staged;
}

}  // namespace kestrune
