/*
 * Builds a two-resource archive and publishes it at the destination by a rename. The sources are
 * checked, measured and hashed first, because the manifest that describes them precedes their data
 * in the file. Header, manifest, photo and paired video go to a temporary file, which is synced,
 * read back through VessaReader and renamed. Once the temporary file exists, a failure on the way
 * removes it, and a failed directory sync after the rename removes the archive.
 */
#include "archive/VessaWriter.hpp"

#include "archive/ArchiveFileOps.hpp"
#include "archive/DigestFileHelpers.hpp"
#include "archive/KestruneError.hpp"
#include "archive/VessaHeader.hpp"
#include "archive/VessaReader.hpp"
#include "platform/concurrency/TaskContext.hpp"
#include "platform/files/SafeFile.hpp"

#include <sys/stat.h>

#include <array>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

// A failed lstat counts as nothing there. This early check spares the hashing; the rename that
// refuses to replace has the last word.
bool somethingExistsAt(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;  // a dangling link counts
}

// The archive is written beside its destination under a name no one else uses, and renamed
// into place only once it verified, so a crash never leaves a partial archive at the destination.
fs::path temporaryArchivePath(const fs::path& destination) {
    constexpr std::size_t kTemporaryNameOverhead = 1 + 1 + 36 + 4;  // ".", ".", UUID, ".tmp"
    // Sizes are in bytes: a 20-byte name needs 20 + 42 = 62. A name too long for the additions is
    // swapped for a short one in the same directory, so the rename stays within that directory.
    if (destination.filename().string().size() + kTemporaryNameOverhead <= kMaximumFilenameBytes) {
        return temporarySibling(destination);
    }
    return temporarySibling(destination.parent_path() / "archive.vessa");
}

void copySource(const VessaResourceSource& source, int out, const fs::path& outPath, std::vector<std::uint8_t>& buffer,
                std::uint64_t& written, std::uint64_t total, const std::function<void(double)>& report) {
    FileDescriptor in = openForReading(source.fileURL);
    adviseSequential(in.get());
    while (true) {
        const std::size_t got = readSome(in.get(), buffer, source.fileURL);
        if (got == 0) break;
        if (isCurrentTaskCancelled()) throw KestruneError::operationCancelled();
        // A read may fill less than the buffer, so just the bytes it returned are written; the
        // rest can hold an earlier chunk.
        writeAll(out, std::span(buffer.data(), got), outPath);
        written += got;
        // The written count runs on across both sources: 50 of 200 bytes gives 0.45 + 0.4 * 0.25 =
        // 0.55, and the full total gives 0.85. The test avoids dividing by zero.
        if (total > 0) report(0.45 + 0.4 * static_cast<double>(written) / static_cast<double>(total));
    }
}

}  // namespace

void checkArchiveSources(const VessaResourceSource& photo, const VessaResourceSource& pairedVideo) {
    if (photo.role != VessaResourceRole::photo || photo.phAssetResourceType != "photo" ||
        pairedVideo.role != VessaResourceRole::pairedVideo || pairedVideo.phAssetResourceType != "pairedVideo") {
        throw KestruneError::invalidResourceTable("Vessa v1 requires photo followed by pairedVideo.");
    }
    for (const auto* source : {&photo, &pairedVideo}) {
        if (source->originalFilename.empty() || source->uniformTypeIdentifier.empty()) {
            throw KestruneError::invalidResourceTable("Resource metadata must not be empty.");
        }
    }
}

VessaVerificationReport writeVessaArchive(const VessaArchiveInput& input, const fs::path& destination,
                                          const VessaWriteProgress& progress) {
    const auto report = [&](double fraction) {
        if (progress) progress(fraction);
    };
    if (somethingExistsAt(destination)) {
        throw KestruneError::destinationExists(lastPathComponent(destination));
    }
    checkArchiveSources(input.photo, input.pairedVideo);
    const std::array<const VessaResourceSource*, 2> sources{&input.photo, &input.pairedVideo};

    std::array<std::uint64_t, 2> lengths{};
    for (std::size_t i = 0; i < sources.size(); ++i) lengths[i] = regularFileSize(sources[i]->fileURL);
    std::array<std::string, 2> digests;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const std::uint64_t size = regularFileSize(sources[i]->fileURL);
        digests[i] = sha256Hex(sources[i]->fileURL, 0, size, static_cast<std::ptrdiff_t>(kVessaChunkSize));
        // Gives 0.25 after the photo and 0.40 after the video.
        report(0.1 + 0.15 * static_cast<double>(i + 1));
    }

    VessaManifest manifest;
    manifest.format = VessaManifest::kFormatName;
    manifest.version = {1, 0};
    manifest.asset = input.asset;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const auto& source = *sources[i];
        // Offsets count from the start of the resource data, after the manifest: a 3000-byte photo
        // sits at 0 and the video at 3000.
        manifest.resources.push_back({source.role, source.phAssetResourceType, source.originalFilename,
                                      source.uniformTypeIdentifier, i == 0 ? 0 : lengths[0], lengths[i], digests[i]});
    }
    std::string manifestText;
    try {
        manifestText = encodeVessaManifest(manifest);
    } catch (const VessaManifestEncodingError& error) {
        throw KestruneError::invalidManifest(std::string("The manifest could not be encoded: ") + error.what());
    }
    // Checked before the output file is made, so an oversized manifest leaves nothing to remove.
    if (manifestText.size() > VessaManifest::kMaximumLength) {
        throw KestruneError::invalidManifest("The manifest exceeds the v1 size limit.");
    }

    const fs::path temporary = temporaryArchivePath(destination);
    FileDescriptor out;
    try {
        // Stays outside the cleanup block below: if creation fails, that block must not remove a
        // file this call did not make.
        out = createExclusive(temporary, 0666);
    } catch (const fs::filesystem_error&) {
        throw KestruneError::ioFailure("Could not create the archive output file at " + destination.string() + ".");
    }
    std::vector<VessaVerifiedResource> verified;
    try {
        const VessaHeader header{1, 0, 0, manifestText.size()};
        writeAll(out.get(), header.encoded(), temporary);
        writeAll(out.get(),
                 std::span(reinterpret_cast<const std::uint8_t*>(manifestText.data()), manifestText.size()),
                 temporary);
        report(0.45);

        const std::uint64_t total = lengths[0] + lengths[1];
        std::uint64_t written = 0;
        std::vector<std::uint8_t> buffer(kVessaChunkSize);
        for (const auto* source : sources) copySource(*source, out.get(), temporary, buffer, written, total, report);
        // Contents are synced before the rename, so that the final name does not reach the disk
        // ahead of them.
        syncFile(out.get(), temporary);
        closeChecked(out, temporary);

        verified = VessaReader(temporary).verify();
        if (!renameNoReplace(temporary, destination)) {
            // Someone else's file appeared at the destination while this one was written.
            throw KestruneError::destinationExists(lastPathComponent(destination));
        }
    } catch (...) {
        // Also reached on cancellation or when the progress callback throws. The descriptor is
        // closed before its file is removed.
        out.reset();
        removeFileQuietly(temporary);
        throw;
    }
    try {
        // Syncing the directory makes the new name durable. If that fails the archive is
        // withdrawn, so the caller does not get an error with a file left behind.
        syncDirectory(destination.parent_path());
    } catch (...) {
        removeFileQuietly(destination);
        throw;
    }
    report(1.0);
    return {VessaVerificationReport::kVerified, std::move(verified)};
}

}  // namespace kestrune
