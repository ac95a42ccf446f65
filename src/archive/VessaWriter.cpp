/*
 * Packs two source files into one archive: header, manifest, photo bytes, video bytes. Lengths and
 * digests go into the manifest ahead of the payload, so the sources are read twice, once to hash
 * and once to copy. The finished file is then read back through VessaReader, which catches a
 * source that changed between the two passes. The destination gets its name only after both the
 * flush and that check succeeded, and from then on a failure has to remove it by name.
 */
#include "archive/VessaWriter.hpp"

#include "archive/ArchiveFileOps.hpp"
#include "archive/DigestFileHelpers.hpp"
#include "archive/KestruneError.hpp"
#include "archive/VessaHeader.hpp"
#include "archive/VessaReader.hpp"
#include "platform/concurrency/TaskContext.hpp"
#include "platform/files/PendingFile.hpp"
#include "platform/files/SafeFile.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <exception>
#include <future>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

// An early test that saves the work of packing; publishNoReplace() makes the final decision, since
// a file can still appear in the meantime.
bool somethingExistsAt(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;  // a dangling link counts
}

// The name an archive is written under when the file system cannot write it unnamed: beside its
// destination under a name no one else uses, renamed into place only once it verified.
fs::path temporaryArchivePath(const fs::path& destination) {
    // The overhead is 42 bytes, so names of up to 213 bytes keep their own name in the temporary
    // one. A longer name would pass the 255-byte limit and uses "archive.vessa" instead.
    constexpr std::size_t kTemporaryNameOverhead = 1 + 1 + 36 + 4;  // ".", ".", UUID, ".tmp"
    if (destination.filename().string().size() + kTemporaryNameOverhead <= kMaximumFilenameBytes) {
        return temporarySibling(destination);
    }
    return temporarySibling(destination.parent_path() / "archive.vessa");
}

bool endsWithVessaExtension(std::string_view name) {
    constexpr std::string_view extension = ".vessa";
    // A bare ".vessa" does not count, as it has nothing before the extension.
    if (name.size() <= extension.size()) return false;
    const std::string_view tail = name.substr(name.size() - extension.size());
    return std::equal(tail.begin(), tail.end(), extension.begin(), [](char a, char b) {
        // Folds ASCII letters only, so "a.VESSA" matches whatever the locale.
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
}

// Copies up to the end of the source, not up to the measured length. If the file grew or shrank
// since then, the layout or digest no longer fits the manifest, and the reader refuses the archive
// before it is published.
void copySource(const VessaResourceSource& source, int out, const fs::path& outPath, std::vector<std::uint8_t>& buffer,
                std::uint64_t& written, std::uint64_t total, const std::function<void(double)>& report) {
    FileDescriptor in = openForReading(source.fileURL);
    adviseSequential(in.get());
    while (true) {
        const std::size_t got = readSome(in.get(), buffer, source.fileURL);
        if (got == 0) break;
        if (isCurrentTaskCancelled()) throw KestruneError::operationCancelled();
        writeAll(out, std::span(buffer.data(), got), outPath);
        written += got;
        // written runs on across both sources. With a total of 200 bytes and 50 written, the
        // fraction is 0.45 + 0.4 * 50 / 200 = 0.55; a complete copy reaches 0.85.
        if (total > 0) report(0.45 + 0.4 * static_cast<double>(written) / static_cast<double>(total));
    }
}

}  // namespace

// These are the role and metadata rules that VessaReader::validate() applies too; testing them
// here fails before any source is hashed.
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
                                          const VessaWriteProgress& progress, mode_t mode) {
    const auto report = [&](double fraction) {
        // Calling an empty std::function would throw, and the progress callback is optional.
        if (progress) progress(fraction);
    };
    if (somethingExistsAt(destination)) {
        throw KestruneError::destinationExists(lastPathComponent(destination));
    }
    checkArchiveSources(input.photo, input.pairedVideo);
    const std::array<const VessaResourceSource*, 2> sources{&input.photo, &input.pairedVideo};

    // An empty source is not refused here: its length of 0 fails in validate() when the archive is
    // read back, still before publishing.
    std::array<std::uint64_t, 2> lengths{};
    for (std::size_t i = 0; i < sources.size(); ++i) lengths[i] = regularFileSize(sources[i]->fileURL);
    std::array<std::string, 2> digests;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const std::uint64_t size = regularFileSize(sources[i]->fileURL);
        digests[i] = sha256Hex(sources[i]->fileURL, 0, size, static_cast<std::ptrdiff_t>(kVessaChunkSize));
        // Gives 0.25 after the photo and 0.4 after the video.
        report(0.1 + 0.15 * static_cast<double>(i + 1));
    }

    VessaManifest manifest;
    manifest.format = VessaManifest::kFormatName;
    manifest.version = {1, 0};
    manifest.asset = input.asset;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const auto& source = *sources[i];
        // The video starts where the photo ends: lengths of 100 and 50 give offsets 0 and 100, the
        // gapless layout the reader demands.
        manifest.resources.push_back({source.role, source.phAssetResourceType, source.originalFilename,
                                      source.uniformTypeIdentifier, i == 0 ? 0 : lengths[0], lengths[i], digests[i]});
    }
    std::string manifestText;
    try {
        manifestText = encodeVessaManifest(manifest);
    } catch (const VessaManifestEncodingError& error) {
        throw KestruneError::invalidManifest(std::string("The manifest could not be encoded: ") + error.what());
    }
    // The reader refuses a longer manifest, so this stops before an output file exists.
    if (manifestText.size() > VessaManifest::kMaximumLength) {
        throw KestruneError::invalidManifest("The manifest exceeds the v1 size limit.");
    }

    // Writes killed while they had a temporary name (where archives cannot be written unnamed)
    // left these behind; a day-old one is no write in progress.
    const std::string destinationName = destination.filename().string();
    // The extension test also finds leftovers of other archives and of the "archive.vessa"
    // fallback; the exact name covers a destination without that extension.
    sweepStaleTemporaries(
        destination.parent_path(),
        [&destinationName](std::string_view target) {
            return target == destinationName || endsWithVessaExtension(target);
        },
        kStaleTemporaryAge);

    PendingFile out;
    try {
        out = PendingFile::create(temporaryArchivePath(destination), mode);
    } catch (const fs::filesystem_error&) {
        throw KestruneError::ioFailure("Could not create the archive output file at " + destination.string() + ".");
    }
    const fs::path& temporary = out.path();
    std::vector<VessaVerifiedResource> verified;
    // The manifest's byte count goes into the header because the reader derives the payload's
    // start from it.
    writeAll(out.fd(), VessaHeader{1, 0, 0, manifestText.size()}.encoded(), temporary);
    writeAll(out.fd(), std::span(reinterpret_cast<const std::uint8_t*>(manifestText.data()), manifestText.size()),
             temporary);
    report(0.45);

    const std::uint64_t total = lengths[0] + lengths[1];
    std::uint64_t written = 0;
    std::vector<std::uint8_t> buffer(kVessaChunkSize);
    for (const auto* source : sources) copySource(*source, out.fd(), temporary, buffer, written, total, report);
    // The disk writes the archive back while its bytes are re-read from memory and hashed; it
    // gets its name only once it is both durable and verified.
    auto flushed = std::async(std::launch::async, [fd = out.fd()] { return ::fsync(fd) == 0 ? 0 : errno; });
    // A verification error is held until the flush has finished; if both fail, the flush error is
    // the one thrown.
    std::exception_ptr verifyError;
    try {
        // Reads through the descriptor because the file may have no name yet. Construction checks
        // the layout, and verify() checks the digests.
        verified = VessaReader(out.fd(), temporary).verify();
    } catch (...) {
        verifyError = std::current_exception();
    }
    if (const int flushError = flushed.get(); flushError != 0) {
        throw fs::filesystem_error("Cannot sync file", temporary, std::error_code(flushError, std::system_category()));
    }
    if (verifyError) std::rethrow_exception(verifyError);
    if (!out.publishNoReplace(destination)) {
        // Someone else's file appeared at the destination while this one was written.
        throw KestruneError::destinationExists(lastPathComponent(destination));
    }
    // The archive now has its final name, so an error here must delete it explicitly. Syncing the
    // folder makes the new name durable; the earlier fsync covered the file itself.
    try {
        closeChecked(out.descriptor(), destination);
        syncDirectory(destination.parent_path());
    } catch (...) {
        removeFileQuietly(destination);
        throw;
    }
    report(1.0);
    return {VessaVerificationReport::kVerified, std::move(verified)};
}

}  // namespace kestrune
