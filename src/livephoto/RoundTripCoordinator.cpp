/*
 * Moves Live Photos between the photo library and archives, and proves a restore by comparing
 * digests. Archiving stages the originals in a temporary folder and lets a background step write
 * the archive from there. Restoring checks and extracts the archive, imports the pair, reads the
 * new asset back out of the library and hashes it again. Both share a staging folder whose fate
 * depends on the outcome: it is removed on success or cancellation, while a mismatch or failed
 * restore keeps it and trims older kept folders.
 */
#include "livephoto/RoundTripCoordinator.hpp"

#include "archive/DigestFileHelpers.hpp"
#include "archive/KestruneError.hpp"
#include "archive/StagingDirectory.hpp"
#include "archive/VessaReader.hpp"
#include "archive/VessaWriter.hpp"
#include "livephoto/BackgroundStep.hpp"
#include "livephoto/LivePhotoAssetReader.hpp"
#include "livephoto/LivePhotoRestorer.hpp"
#include "livephoto/PhotoLibraryAuthorization.hpp"
#include "platform/concurrency/CancellationError.hpp"
#include "platform/concurrency/TaskContext.hpp"

#include <algorithm>
#include <memory>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

// Hashes the whole file, from offset 0 over its current size, so the result can be compared
// directly with a manifest's sha256.
std::string fileDigest(const fs::path& file) {
    return sha256Hex(file, 0, regularFileSize(file), static_cast<std::ptrdiff_t>(kVessaChunkSize));
}

// The digests are the manifest's values. checkAndExtract fills them in only after the extracted
// files hashed to the same values, so they stand for both.
struct Extraction {
    VessaManifest manifest;
    std::map<VessaResourceRole, fs::path> files;
    std::string photoDigest;
    std::string videoDigest;
};

// With duplicate roles the first entry wins. The result points into the given manifest, which must
// outlive it; nullptr means the role is absent.
const VessaManifestResource* firstWithRole(const VessaManifest& manifest, VessaResourceRole role) {
    for (const auto& resource : manifest.resources) {
        if (resource.role == role) return &resource;
    }
    return nullptr;
}

// Both roles must be in the manifest before anything is extracted. The files are then hashed again
// from disk, so a damaged copy is caught before the library receives it.
Extraction checkAndExtract(const fs::path& archive, const fs::path& stagingURL) {
    const VessaReader reader(archive);
    const auto* photo = firstWithRole(reader.manifest(), VessaResourceRole::photo);
    const auto* video = firstWithRole(reader.manifest(), VessaResourceRole::pairedVideo);
    if (!photo || !video) throw KestruneError::invalidResourceTable("The manifest resource pair is incomplete.");
    // A subfolder of its own keeps these files apart from the "restored-" ones staged later in the
    // same folder.
    auto files = reader.extract(stagingURL / "archive-extract");
    if (!files.count(VessaResourceRole::photo) || !files.count(VessaResourceRole::pairedVideo)) {
        throw KestruneError::invalidResourceTable("The extracted resource pair is incomplete.");
    }
    const std::string photoActual = fileDigest(files.at(VessaResourceRole::photo));
    if (photoActual != photo->sha256) throw KestruneError::resourceHashMismatch("photo", photo->sha256, photoActual);
    const std::string videoActual = fileDigest(files.at(VessaResourceRole::pairedVideo));
    if (videoActual != video->sha256) {
        throw KestruneError::resourceHashMismatch("pairedVideo", video->sha256, videoActual);
    }
    return Extraction{reader.manifest(), std::move(files), photo->sha256, video->sha256};
}

// Removes the oldest kept restore folders beyond the limit once another was kept (preserving
// marked it), so failed attempts cannot fill the disk with copies of their payload. Folders of
// restores still running carry no mark and are never touched. Best effort: errors are ignored.
void retainDiagnostics(const fs::path& directory) noexcept {
    // The function is noexcept, so an exception escaping from here would end the program; a failed
    // tidy-up must not hide the restore's own result.
    try {
        const fs::path parent = directory.parent_path();
        const fs::path mark = StagingDirectory::retainedMark(directory);
        struct Kept {
            fs::file_time_type time;
            fs::path mark;
        };
        std::vector<Kept> kept;
        std::error_code error;
        for (auto it = fs::directory_iterator(parent, error); !error && it != fs::directory_iterator();
             it.increment(error)) {
            if (it->path().extension() != ".retained" || !it->is_regular_file(error)) continue;
            kept.push_back({it->last_write_time(error), it->path()});
        }
        // Newest first. Equal times fall back to the name, because directory order is unspecified
        // and the choice of what to delete should not depend on it.
        std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
            return a.time != b.time ? a.time > b.time : a.mark.filename() > b.mark.filename();
        });
        // With seven marks and a limit of 5, the entries at index 5 and 6, the two oldest, are
        // removed.
        for (std::size_t i = RoundTripCoordinator::kRetainedDiagnosticsLimit; i < kept.size(); ++i) {
            // The folder just kept is about to be reported to the caller, so it stays even if its
            // file time sorts it among the oldest.
            if (kept[i].mark == mark) continue;
            fs::path folder = kept[i].mark;
            // Dropping ".retained" from the mark's path gives the path of the folder it belongs
            // to.
            folder.replace_extension();
            fs::remove_all(folder, error);
            fs::remove(kept[i].mark, error);
        }
    } catch (...) {
    }
}

}  // namespace

// description_ is built from the two members, since the parameters have already been moved from.
// This relies on description_ being declared last in the class.
RoundTripCoordinator::RestoreDiagnosticsError::RestoreDiagnosticsError(std::string underlyingDescription,
                                                                       fs::path diagnosticsDirectory)
    : underlyingDescription_(std::move(underlyingDescription)),
      diagnosticsDirectory_(std::move(diagnosticsDirectory)),
      description_(underlyingDescription_ + "\nDIAGNOSTICS_RETAINED: " + diagnosticsDirectory_.string()) {}

ArchiveResult RoundTripCoordinator::archiveLivePhoto(const PhotoLibrary& library, const std::string& localIdentifier,
                                                     const fs::path& destination, MainExecutor& main,
                                                     const FractionProgress& progress, mode_t mode) {
    const PhotoAsset asset = fetchPhotoAsset(library, localIdentifier);
    auto staging = std::make_shared<StagingDirectory>("staging");
    try {
        // Staging fills the first 45% of the progress: a fraction of 0.5 is reported as 0.225.
        const VessaArchiveInput input = LivePhotoAssetReader::stageResources(
            library, asset, *staging, "", main, [progress](double f) {
                if (progress) progress(0.45 * f);
            });
        // The step copies its inputs but refers to main, so the executor must outlive it. A writer
        // fraction of 0.5 is reported as 0.725.
        VessaVerificationReport report = runBackgroundStep([input, destination, &main, progress, mode] {
            return writeVessaArchive(
                input, destination, [&main, progress](double w) { postProgress(main, progress, 0.45 + 0.55 * w); },
                mode);
        });
        // The writer reads the staged files, so they may go only after the step has returned.
        staging->cleanUp();
        return ArchiveResult{destination, std::move(report)};
    } catch (...) {
        staging->cleanUp();
        throw;
    }
}

VessaVerificationReport RoundTripCoordinator::writeArchive(const VessaArchiveInput& input, const fs::path& destination,
                                                           MainExecutor& main, const FractionProgress& progress,
                                                           mode_t mode) {
    return runBackgroundStep([input, destination, &main, progress, mode] {
        return writeVessaArchive(
            input, destination, [&main, progress](double w) { postProgress(main, progress, w); }, mode);
    });
}

// A failed check leaves by exception from the reader, so the verified status is reached only when
// opening and verifying both succeeded.
VessaVerificationReport RoundTripCoordinator::verifyArchive(const fs::path& archive) {
    return runBackgroundStep([archive] {
        const VessaReader reader(archive);
        return VessaVerificationReport{VessaVerificationReport::kVerified, reader.verify()};
    });
}

LocalRoundTripResult RoundTripCoordinator::restoreArchive(PhotoLibrary& library, const fs::path& archive,
                                                          MainExecutor& main, const FractionProgress& progress) {
    // Without access nothing can be restored, so nothing is extracted or kept either.
    requirePhotoLibraryReadWriteAccess(library);
    // Created outside the try block: errors up to here reach the caller unchanged, without a
    // diagnostics folder.
    auto staging = std::make_shared<StagingDirectory>("restore");
    // preserve must come first, because retainDiagnostics counts the marks and looks for this
    // folder's own.
    const auto keep = [&] {
        staging->preserve();
        retainDiagnostics(staging->url());
    };
    try {
        const fs::path stagingURL = staging->url();
        Extraction extraction = runBackgroundStep([archive, stagingURL] { return checkAndExtract(archive, stagingURL); });
        postProgress(main, progress, 0.28);
        checkCancellation();

        const std::string identifier = LivePhotoRestorer::restore(library, extraction.manifest, extraction.files);
        postProgress(main, progress, 0.62);
        checkCancellation();

        // Reading the asset back by its new identifier compares what the library actually stored,
        // not the files that were handed to it.
        const PhotoAsset restored = fetchPhotoAsset(library, identifier);
        const VessaArchiveInput readBack = LivePhotoAssetReader::stageResources(
            library, restored, *staging, "restored-", main, [progress](double f) {
                // Reading back covers 0.62 to 0.87; the remaining step to 1.0 follows the digest
                // comparison.
                if (progress) progress(0.62 + 0.25 * f);
            });
        const auto [restoredPhoto, restoredVideo] = runBackgroundStep([readBack] {
            return std::pair{fileDigest(readBack.photo.fileURL), fileDigest(readBack.pairedVideo.fileURL)};
        });

        // A mismatch is a normal result, not an exception: the caller gets all four digests and
        // the kept folder's path.
        const bool matches = extraction.photoDigest == restoredPhoto && extraction.videoDigest == restoredVideo;
        if (!matches) keep();
        postProgress(main, progress, 1.0);

        LocalRoundTripResult result;
        result.restoredAssetIdentifier = identifier;
        result.restoredAsLivePhoto = true;
        result.originalPhotoSHA256 = extraction.photoDigest;
        result.restoredPhotoSHA256 = restoredPhoto;
        result.originalVideoSHA256 = extraction.videoDigest;
        result.restoredVideoSHA256 = restoredVideo;
        if (!matches) result.diagnosticsDirectory = staging->url();
        if (matches) staging->cleanUp();
        return result;
    } catch (const CancellationError&) {
        // Cancellation keeps no diagnostics. Both forms, this one and a KestruneError with the
        // operationCancelled case, leave as the same KestruneError.
        staging->cleanUp();
        throw KestruneError::operationCancelled();
    } catch (const KestruneError& error) {
        if (error.errorCase() == KestruneError::Case::operationCancelled) {
            staging->cleanUp();
            throw KestruneError::operationCancelled();
        }
        keep();
        throw RestoreDiagnosticsError(error.errorDescription(), staging->url());
    } catch (const std::exception& error) {
        keep();
        throw RestoreDiagnosticsError(error.what(), staging->url());
    }
}

}  // namespace kestrune
