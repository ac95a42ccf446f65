/*
 * Opens an archive, proves that its manifest describes the payload exactly, and then hashes or
 * unpacks the two resources. Both constructors take the file's length and hand over to load(),
 * which parses header and manifest and ends in validate(), so a constructed reader holds a checked
 * layout that verify() and extract() build on. handle_ decides how the bytes are reached later:
 * when set, through the kept descriptor; when null, through the path again. extract() runs
 * verify() before it creates anything, so a digest mismatch leaves the target folder untouched.
 */
#include "archive/VessaReader.hpp"

#include "archive/ArchiveFileOps.hpp"
#include "archive/DigestFileHelpers.hpp"
#include "archive/KestruneError.hpp"
#include "platform/concurrency/TaskContext.hpp"
#include "platform/crypto/Sha256.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <set>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

// start + offset, or nothing when it does not fit 64 bits.
std::optional<std::uint64_t> checkedSum(std::uint64_t a, std::uint64_t b) {
    // Subtracting first keeps the test itself from wrapping: with a = UINT64_MAX - 5, b = 5 still
    // fits and b = 6 gives nothing.
    if (b > UINT64_MAX - a) return std::nullopt;
    return a + b;
}

// Lower-cases with the root locale, so whether two names collide does not depend on the language
// settings of the machine.
std::string lowercased(const std::string& utf8) {
    std::string folded;
    icu::UnicodeString::fromUTF8(utf8).toLower(icu::Locale::getRoot()).toUTF8String(folded);
    return folded;
}

}  // namespace

VessaReader::VessaReader(fs::path fileURL) : fileURL_(std::move(fileURL)) {
    fileLength_ = regularFileSize(fileURL_);
    if (fileLength_ < VessaHeader::kSize) {
        throw KestruneError::archiveCorrupted("The file is shorter than the fixed header.");
    }
    // This descriptor closes when the constructor ends, also by an exception. handle_ stays null,
    // which tells verify() and openArchive() to go by the path.
    const FileDescriptor fd = openForReading(fileURL_);
    load(fd.get());
}

VessaReader::VessaReader(int fd, fs::path fileURL) : fileURL_(std::move(fileURL)) {
    // The attributes come from the descriptor, not from the path, because the path may not name a
    // file yet.
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        throw fs::filesystem_error("Cannot read file attributes", fileURL_,
                                   std::error_code(errno, std::system_category()));
    }
    if (!S_ISREG(info.st_mode) || info.st_size < 0) {
        throw KestruneError::ioFailure("Expected a regular file at " + lastPathComponent(fileURL_) + ".");
    }
    fileLength_ = static_cast<std::uint64_t>(info.st_size);
    if (fileLength_ < VessaHeader::kSize) {
        throw KestruneError::archiveCorrupted("The file is shorter than the fixed header.");
    }
    // The duplicate gives the reader a descriptor of its own, so the caller may close the one
    // passed in. Close-on-exec keeps it from leaking into programs the process starts.
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        throw fs::filesystem_error("Cannot open file", fileURL_, std::error_code(errno, std::system_category()));
    }
    // Copies of this reader share the one duplicate; it closes with the last of them.
    handle_ = std::make_shared<const FileDescriptor>(copy);
    load(copy);
}

// A duplicate shares its file position with handle_, so a caller has to seek before reading;
// extract() does so for each resource.
FileDescriptor VessaReader::openArchive() const {
    if (!handle_) return openForReading(fileURL_);
    const int copy = ::fcntl(handle_->get(), F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        throw fs::filesystem_error("Cannot open file", fileURL_, std::error_code(errno, std::system_category()));
    }
    return FileDescriptor(copy);
}

void VessaReader::load(int fd) {
    std::array<std::uint8_t, VessaHeader::kSize> headerBytes{};
    if (!readExactlyAt(fd, headerBytes, 0, fileURL_)) {
        throw KestruneError::archiveCorrupted("The fixed header is truncated.");
    }
    header_ = VessaHeader::fromData(headerBytes);
    // Nonzero flags are reported as an unsupported version too. The minor version is not limited
    // here; validate() only requires the manifest to repeat it.
    if (header_.majorVersion != kSupportedMajor || header_.flags != 0) {
        throw KestruneError::unsupportedVessaVersion(header_.majorVersion, header_.minorVersion);
    }
    // The length comes from the file, so it is bounded here before it sizes the manifest buffer
    // below.
    if (header_.manifestLength == 0 || header_.manifestLength > VessaManifest::kMaximumLength) {
        throw KestruneError::invalidManifest("The manifest length is not reasonable.");
    }
    // This also keeps fileLength_ - payloadStart_ from wrapping below zero in the validate() call
    // at the end.
    if (fileLength_ < VessaHeader::kSize + header_.manifestLength) {
        throw KestruneError::invalidManifest("The manifest is truncated.");
    }
    payloadStart_ = VessaHeader::kSize + header_.manifestLength;
    std::vector<std::uint8_t> manifestBytes(static_cast<std::size_t>(header_.manifestLength));
    if (!readExactlyAt(fd, manifestBytes, VessaHeader::kSize, fileURL_)) {
        throw KestruneError::invalidManifest("The manifest is truncated.");
    }
    try {
        manifest_ = decodeVessaManifest(manifestBytes);
    } catch (const VessaManifestDecodingError& error) {
        throw KestruneError::invalidManifest(std::string("The manifest JSON is invalid: ") + error.what());
    }
    validate(manifest_, kSupportedMajor, header_.minorVersion, fileLength_ - payloadStart_);
}

// Needs no open file, only the decoded manifest and the payload's byte count. The checks run from
// the format name to the resource table to the byte ranges, so the first violation in that order
// is the one reported.
void VessaReader::validate(const VessaManifest& manifest, std::uint16_t expectedMajor, std::uint16_t headerMinor,
                           std::uint64_t payloadLength) {
    if (manifest.format != VessaManifest::kFormatName) {
        throw KestruneError::invalidManifest("The manifest format name is invalid.");
    }
    if (manifest.version.major != expectedMajor || manifest.version.minor != headerMinor) {
        throw KestruneError::invalidManifest("Header and manifest versions do not match.");
    }
    const auto& resources = manifest.resources;
    if (resources.size() != 2 || resources[0].role != VessaResourceRole::photo ||
        resources[0].phAssetResourceType != "photo" || resources[1].role != VessaResourceRole::pairedVideo ||
        resources[1].phAssetResourceType != "pairedVideo") {
        throw KestruneError::invalidResourceTable("Vessa v1 requires exactly photo followed by pairedVideo.");
    }
    // end is where the next resource has to start. With a payload of 150 bytes, a photo at 0 of
    // length 100 moves it to 100, and a video at 100 of length 50 moves it to 150. A video offset
    // of 90 would overlap and 110 would leave a gap; both are refused.
    std::uint64_t end = 0;
    for (const auto& resource : resources) {
        const std::string role = toRawValue(resource.role);
        // ASCII digits only: a digest is compared byte for byte with one we compute.
        if (resource.originalFilename.empty() || resource.uniformTypeIdentifier.empty() || resource.length == 0 ||
            !isLowerHex(resource.sha256, 64)) {
            throw KestruneError::invalidResourceTable(role + " metadata is invalid.");
        }
        if (resource.offset != end) {
            throw KestruneError::invalidResourceTable("Resources overlap, contain a gap, or are out of order.");
        }
        // The sum is checked for overflow first, because a huge length could otherwise wrap to a
        // small end and pass the bounds test.
        const auto newEnd = checkedSum(resource.offset, resource.length);
        if (!newEnd || *newEnd > payloadLength) {
            throw KestruneError::resourceOutOfBounds(role);
        }
        end = *newEnd;
    }
    // Had the payload in the example been 160 bytes, the last 10 would belong to no resource and
    // no digest would cover them.
    if (end != payloadLength) {
        throw KestruneError::invalidResourceTable("The payload contains unreferenced trailing bytes.");
    }
}

std::vector<VessaVerifiedResource> VessaReader::verify() const {
    std::vector<VessaVerifiedResource> verified;
    for (const auto& resource : manifest_.resources) {
        const std::string role = toRawValue(resource.role);
        // Manifest offsets count from the payload's start, so payloadStart_ is added to get a
        // position in the file.
        const auto start = checkedSum(payloadStart_, resource.offset);
        if (!start) throw KestruneError::resourceOutOfBounds(role);
        // Hashing goes through the kept descriptor when there is one, since a file without a name
        // cannot be opened by path.
        const std::string actual =
            handle_ ? sha256Hex(handle_->get(), fileURL_, *start, resource.length,
                                static_cast<std::ptrdiff_t>(kVessaChunkSize))
                    : sha256Hex(fileURL_, *start, resource.length, static_cast<std::ptrdiff_t>(kVessaChunkSize));
        // Stops at the first mismatch, so a returned list covers both resources.
        if (actual != resource.sha256) {
            throw KestruneError::resourceHashMismatch(role, resource.sha256, actual);
        }
        verified.push_back({resource.role, resource.length, actual});
    }
    return verified;
}

std::string validatedResourceFilename(const std::string& name) {
    // The explicit length 4 makes the NUL one of the searched characters; without it the literal
    // would end before the NUL. The size limit counts bytes, not characters.
    if (name.empty() || name == "." || name == ".." || name.size() > kMaximumFilenameBytes ||
        name.find_first_of(std::string_view("/\\:\0", 4)) != std::string::npos) {
        throw KestruneError::unsafeFilename(name);
    }
    return name;
}

void copyResourceBytes(std::uint64_t length, int from, int to, const fs::path& fromPath, const fs::path& toPath) {
    // A resource shorter than a chunk gets a buffer of its own size. A length of 0 gives an empty
    // buffer, and the loop never runs.
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(length, kVessaChunkSize)));
    std::uint64_t remaining = length;
    while (remaining > 0) {
        if (isCurrentTaskCancelled()) throw KestruneError::operationCancelled();
        // Asking for no more than what remains keeps the copy from running into the next resource.
        // With full reads, 10 MiB goes as 4, 4 and 2 MiB.
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, buffer.size()));
        const std::size_t got = readSome(from, std::span(buffer.data(), wanted), fromPath);
        // A short read just makes the loop go round again; only a read of nothing while bytes are
        // still due means the archive ended early.
        if (got == 0) {
            throw KestruneError::resourceLengthMismatch("The archive ended with " + std::to_string(remaining) +
                                                        " bytes left to extract.");
        }
        writeAll(to, std::span(buffer.data(), got), toPath);
        remaining -= got;
    }
}

std::map<VessaResourceRole, fs::path> VessaReader::extract(const fs::path& directory) const {
    verify();

    // All names are checked before the folder or a file is created, so a bad second name does not
    // leave the first resource behind.
    std::vector<std::string> names;
    for (const auto& resource : manifest_.resources) {
        names.push_back(validatedResourceFilename(resource.originalFilename));
    }
    // The set drops duplicates: "IMG.MOV" and "img.mov" fold to one entry, and 1 < 2 reports the
    // collision. On a case-insensitive volume both would be the same file.
    std::set<std::string> folded;
    for (const auto& name : names) folded.insert(lowercased(name));
    if (folded.size() < names.size()) {
        throw KestruneError::unsafeFilename("Resource filenames collide on a case-insensitive volume.");
    }

    std::error_code statusError;
    const auto status = fs::status(directory, statusError);
    if (fs::exists(status)) {
        if (!fs::is_directory(status)) throw KestruneError::destinationExists(lastPathComponent(directory));
    } else {
        // Missing parent folders are created as well. A failure further down removes the files but
        // leaves these folders.
        fs::create_directories(directory);
    }

    FileDescriptor archive = openArchive();
    adviseSequential(archive.get());
    std::vector<fs::path> created;
    // Declared outside the try block so that the handler can close a half-written file before
    // removing it.
    FileDescriptor target;
    std::map<VessaResourceRole, fs::path> extracted;
    try {
        for (std::size_t i = 0; i < manifest_.resources.size(); ++i) {
            const auto& resource = manifest_.resources[i];
            const fs::path path = directory / names[i];
            // Exclusive and without following links: a file that appears after any check is
            // never opened, so another writer's output is never truncated or removed.
            try {
                target = createExclusive(path, 0666);
            } catch (const fs::filesystem_error& error) {
                if (error.code() == std::errc::file_exists) throw KestruneError::destinationExists(names[i]);
                throw KestruneError::ioFailure("Could not create " + names[i] + ".");
            }
            // Recorded only after the exclusive create succeeded, so the cleanup never removes a
            // file that was there before.
            created.push_back(path);
            const auto start = checkedSum(payloadStart_, resource.offset);
            if (!start) throw KestruneError::resourceOutOfBounds(toRawValue(resource.role));
            seekTo(archive.get(), *start, fileURL_);
            copyResourceBytes(resource.length, archive.get(), target.get(), fileURL_, path);
            // Synced and closed before the path enters the result, so an error in either step
            // still reaches the cleanup.
            syncFile(target.get(), path);
            closeChecked(target, path);
            extracted[resource.role] = path;
        }
    } catch (...) {
        target.reset();
        for (const auto& path : created) removeFileQuietly(path);
        throw;
    }
    return extracted;
}

}  // namespace kestrune
