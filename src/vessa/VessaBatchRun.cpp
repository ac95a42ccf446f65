/*
 * Works through a batch that packs Live Photos, packs photo and video pairs, or restores archives,
 * one item at a time. Packing writes an archive to the app's own storage, checks its report and
 * only then brings it to the output folder; restoring copies, verifies and then restores. Counts
 * and names reach the output as posts to the main executor, which refer to the output and so need
 * it to outlive them. One item's failure becomes a detail line and the loop goes on, while
 * cancellation ends the run.
 */
#include "vessa/VessaBatchRun.hpp"

#include "archive/VessaPlaybackExtractor.hpp"
#include "archive/VessaVerificationReport.hpp"
#include "livephoto/MainThreadProgress.hpp"
#include "livephoto/RoundTripCoordinator.hpp"
#include "platform/concurrency/CancellationError.hpp"
#include "platform/concurrency/TaskContext.hpp"
#include "platform/files/WorkFolder.hpp"
#include "vessa/VessaArchiveIntake.hpp"
#include "vessa/VessaArchiveNames.hpp"
#include "vessa/VessaOutputFolder.hpp"
#include "vessa/VessaWorkDirectories.hpp"
#include "vessa/VessaErrors.hpp"
#include "vessa/VessaWindowFolders.hpp"

#include <set>
#include <system_error>
#include <utility>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

void removeQuietly(const fs::path& path) {
    // Errors are dropped so that a failed clean-up does not hide the failure that led to it.
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

// The runs' own archives, kept or staged, are private; the output folder gets the user's copies.
constexpr mode_t kPrivateFileMode = 0600;

// Releases a run's own folder when the scope ends, whichever way it ends.
struct FolderRelease {
    VessaWindowFolders& folders;
    fs::path folder;
    ~FolderRelease() { folders.release(folder); }
};

}  // namespace

// An item's progress: writing its archive takes `writeShare` of it, its way into the output
// folder the rest. Writers report on the main thread, the way into the folder on the run's.
struct VessaBatchRun::ItemProgress {
    FractionProgress item;
    double writeShare = 1;

    FractionProgress writing() const {
        // Copies the two fields instead of this, so the function still works when the ItemProgress
        // is gone. With a share of 0.8, a fraction of 0.5 reports 0.4.
        return [item = item, share = writeShare](double fraction) { item(share * fraction); };
    }
    VessaOutputFolder::Progress publishing(MainExecutor& progress) const {
        // Carries on where writing ended: with a share of 0.8, a fraction of 0.5 reports 0.8 + 0.2
        // * 0.5 = 0.9. The executor is held by reference and must outlive the function.
        return [&progress, item = item, share = writeShare](double fraction) {
            postProgress(progress, item, share + (1 - share) * fraction);
        };
    }
};

VessaBatchRun::VessaBatchRun(PhotoLibrary& library, VessaWindowFolders& folders, Output& output,
                                   MainExecutor& main, MainExecutor& progress, std::uint64_t generation)
    : library_(library), folders_(folders), output_(output), main_(main), progress_(progress),
      generation_(generation) {}

// Calls the output directly, without a post. The succeeded and failed counts and the detail lines
// are not reset here.
void VessaBatchRun::begin(Output& output, std::int64_t total, const std::string& phase) {
    output.changeTask([&](VessaTask& task) {
        task.stage = VessaTaskStage::running;
        task.phase = phase;
        task.current = 0;
        task.total = total;
    });
}

// Makes separate changes, with the stage first, so the task is done before a stop or an error
// shows in it. Both are written only when they apply; otherwise the task keeps the values it had.
void VessaBatchRun::finish(Output& output, const std::optional<std::string>& error, bool stopped) {
    output.changeTask([](VessaTask& task) { task.stage = VessaTaskStage::done; });
    if (stopped) output.changeTask([](VessaTask& task) { task.stopped = true; });
    if (error) output.changeTask([&](VessaTask& task) { task.error = error; });
    output.changeTask([](VessaTask& task) {
        task.currentName.reset();
        task.itemFraction = 0;
    });
}

// Posts capture the output, never the run: a post can arrive after the run has returned.
void VessaBatchRun::post(std::function<void(Output&)> work) {
    main_.post([&output = output_, work = std::move(work)] { work(output); });
}

void VessaBatchRun::postChange(std::function<void(VessaTask&)> change) {
    post([change = std::move(change)](Output& output) { output.changeTask(change); });
}

void VessaBatchRun::postItemStart(std::int64_t index, std::string name) {
    postChange([index, name = std::move(name)](VessaTask& task) {
        task.current = index;
        task.currentName = name;
    });
}

void VessaBatchRun::postItemEnd(std::int64_t index) {
    postChange([index](VessaTask& task) {
        // Both fields change in one step: if current rose from 0 to 1 while the fraction still
        // stood at 1, a sum of the two would count item 0 twice.
        task.itemFraction = 0;
        task.current = index + 1;
    });
}

void VessaBatchRun::postItemFailure(const std::string& name, const std::string& message) {
    // Two changes, as the bookkeeping makes them: the count, then the line.
    postChange([](VessaTask& task) { ++task.failed; });
    postChange([line = name + ": " + message](VessaTask& task) { task.details.push_back(line); });
}

void VessaBatchRun::postOutput(fs::path published, std::optional<fs::path> kept) {
    post([published = std::move(published), kept = std::move(kept)](Output& output) {
        // The output is added before the count rises, within one post, so a counted archive has
        // already been handed over.
        output.addOutput(published, kept);
        output.changeTask([](VessaTask& task) { ++task.succeeded; });
    });
}

// Must be called from a catch block, as it reads the exception being handled. A stopped task ends
// the run even when the error is of another type, since a stop can surface as an ordinary failure.
// The throw leaves the caller's catch block too, so no item end is posted for that item.
void VessaBatchRun::handleItemError(const std::string& name) {
    const std::exception_ptr error = std::current_exception();
    if (isCancellation(error) || isCurrentTaskCancelled()) throw CancellationError();
    postItemFailure(name, localizedDescription(error));
}

fs::path VessaBatchRun::prepareOutputStaging(const std::optional<fs::path>& previous) {
    if (previous) folders_.release(*previous);
    // Posted before the new folder is made, so the old outputs are cleared even when making it
    // throws.
    post([](Output& output) { output.clearOutputs(); });
    const fs::path folder = folders_.make(VessaWorkDirectories::kVessaOutputs);
    post([folder](Output& output) { output.setOutputStaging(folder); });
    return folder;
}

FractionProgress VessaBatchRun::progressFor(std::int64_t index) const {
    // Holds a reference to the output and copies of both numbers, but not the run, so it can be
    // called after the run has returned. The numbers go with each fraction to tell which run and
    // item it belongs to.
    return [&output = output_, generation = generation_, index](double fraction) {
        output.itemProgress(fraction, VessaProgressOrigin{generation, index});
    };
}

void VessaBatchRun::packLivePhotos(const LivePhotos& run) {
    const fs::path staging = prepareOutputStaging(run.previousStaging);
    // The run's own copies go with it: what it made is in the output folder (or was kept).
    const FolderRelease releaseStaging{folders_, staging};
    const bool single = run.assets.size() == 1;
    // One Live Photo is kept as the tab's archive and copied; several are moved.
    const double writeShare = VessaOutputFolder::writeShare(
        staging, run.outputFolder,
        single ? VessaOutputFolder::Transfer::copy : VessaOutputFolder::Transfer::move);
    // Kept for the whole loop, so that publishing an item can take account of the names given to
    // earlier ones.
    std::set<std::string> outputNames;
    for (std::size_t i = 0; i < run.assets.size(); ++i) {
        const auto index = static_cast<std::int64_t>(i);
        const LivePhotoAsset& asset = run.assets[i];
        // Stands outside the try block, so a stop seen here leaves the loop before the item is
        // announced.
        checkCancellation();
        const std::string name = asset.displayName();
        postItemStart(index, name);
        // The base serves twice: with 8 or 6 characters of a UUID for the run's own archive, and
        // unchanged for the step into the output folder.
        const std::string base = VessaArchiveNames::livePhotoBaseName(name);
        // A folder that cannot be made ends the whole run.
        const fs::path destination =
            single ? VessaWorkDirectories::workDirectory(VessaWorkDirectories::kArchives,
                                                            run.store ? &*run.store : nullptr) /
                         VessaArchiveNames::randomlySuffixedArchiveName(base, 8)
                   : staging / VessaArchiveNames::randomlySuffixedArchiveName(base, 6);
        const ItemProgress progress{progressFor(index), writeShare};
        try {
            const ArchiveResult result = RoundTripCoordinator::archiveLivePhoto(
                library_, asset.id, destination, progress_, progress.writing(), kPrivateFileMode);
            if (result.report.status != VessaVerificationReport::kVerified) {
                // Deleted by hand because a single Live Photo's archive lies in the archives
                // folder, which the release of the staging folder does not reach.
                removeQuietly(result.archiveURL);
                throw VessaPlaybackError::invalidArchive(VessaArchiveIntake::kVerificationFailedReason);
            }
            if (single) {
                const fs::path published = VessaOutputFolder::copyArchive(
                    result.archiveURL, base, run.outputFolder, outputNames, progress.publishing(progress_));
                // Copying leaves the run's archive where it was, so its path can be passed on as
                // the kept one; after a move there is none to pass.
                postOutput(published, result.archiveURL);
            } else {
                const fs::path published = VessaOutputFolder::moveArchive(
                    result.archiveURL, base, run.outputFolder, outputNames, progress.publishing(progress_));
                postOutput(published, std::nullopt);
            }
        } catch (...) {
            handleItemError(name);
        }
        // Failed items get here too, as handleItemError returns unless the task was cancelled, so
        // current counts items dealt with, not successes.
        postItemEnd(index);
    }
}

void VessaBatchRun::packPairs(const Pairs& run) {
    const fs::path staging = prepareOutputStaging(run.previousStaging);
    // The run's own copies go with it: what it made is in the output folder.
    const FolderRelease releaseStaging{folders_, staging};
    const double writeShare =
        VessaOutputFolder::writeShare(staging, run.outputFolder, VessaOutputFolder::Transfer::move);
    std::set<std::string> outputNames;
    // Separate from outputNames because the two folders fill differently. Names stay in this set
    // after their files have moved on: two photos called "IMG_1.HEIC" from different folders are
    // staged as "IMG_1.vessa" and "IMG_1-2.vessa".
    std::set<std::string> stagingNames;
    for (std::size_t i = 0; i < run.pairs.size(); ++i) {
        const auto index = static_cast<std::int64_t>(i);
        const FinderLivePhotoPair& pair = run.pairs[i];
        checkCancellation();
        const std::string photoName = pair.photoURL.filename().string();
        const std::string videoName = pair.videoURL.filename().string();
        const std::string label = photoName + " + " + videoName;
        postItemStart(index, label);
        // The photo alone names the archive; the video's name appears in the label and inside the
        // archive input.
        const std::string base = VessaArchiveNames::pairBaseName(pair.photoURL);
        const fs::path destination = VessaArchiveNames::uniqueArchiveURL(base, staging, stagingNames);
        VessaArchiveInput input;
        input.asset.creationDate = pair.creationDate;
        input.photo = {VessaResourceRole::photo, "photo", photoName, pair.photoTypeIdentifier, pair.photoURL};
        input.pairedVideo = {VessaResourceRole::pairedVideo, "pairedVideo", videoName, pair.videoTypeIdentifier,
                             pair.videoURL};
        const ItemProgress progress{progressFor(index), writeShare};
        try {
            const VessaVerificationReport report = RoundTripCoordinator::writeArchive(
                input, destination, progress_, progress.writing(), kPrivateFileMode);
            if (report.status != VessaVerificationReport::kVerified) {
                // Removed at once instead of with the staging folder, so a rejected archive takes
                // up no space while the remaining pairs are packed.
                removeQuietly(destination);
                throw VessaPlaybackError::invalidArchive(VessaArchiveIntake::kVerificationFailedReason);
            }
            const fs::path published = VessaOutputFolder::moveArchive(destination, base, run.outputFolder,
                                                                         outputNames, progress.publishing(progress_));
            postOutput(published, std::nullopt);
        } catch (...) {
            handleItemError(label);
        }
        postItemEnd(index);
    }
}

void VessaBatchRun::restoreArchives(const Restores& run) {
    const WorkFolder workFolder(VessaWorkDirectories::workDirectory(VessaWorkDirectories::kBatchImports,
                                                                       run.store ? &*run.store : nullptr));
    const fs::path& work = workFolder.path();
    for (std::size_t i = 0; i < run.files.size(); ++i) {
        const auto index = static_cast<std::int64_t>(i);
        checkCancellation();
        const std::string name = run.files[i].filename().string();
        postItemStart(index, name);
        // Declared outside the try block so that the catch block can see it; it is still empty
        // when the copy itself failed, and then there is nothing to delete.
        std::optional<fs::path> local;
        try {
            local = VessaArchiveIntake::copyForRestore(run.files[i], work);
            const VessaVerificationReport report = RoundTripCoordinator::verifyArchive(*local);
            // This test comes before the restore, so an archive that fails verification adds
            // nothing to the library.
            if (report.status != VessaVerificationReport::kVerified) {
                throw VessaPlaybackError::invalidArchive(VessaArchiveIntake::kVerificationFailedReason);
            }
            // There is no publishing step here, so restoring takes the item's whole progress;
            // copying and verifying report none.
            const LocalRoundTripResult result =
                RoundTripCoordinator::restoreArchive(library_, *local, progress_, progressFor(index));
            // All three conditions must hold. If only the video's hash differs, the item counts as
            // failed although restoreArchive returned normally.
            const bool ok = result.restoredAsLivePhoto && result.originalPhotoSHA256 == result.restoredPhotoSHA256 &&
                            result.originalVideoSHA256 == result.restoredVideoSHA256;
            if (ok) {
                postChange([](VessaTask& task) { ++task.succeeded; });
            } else {
                postItemFailure(name, kRestoreMismatch);
            }
            // Deleted after each item so that the copies of a long run do not pile up in the work
            // folder.
            removeQuietly(*local);
        } catch (...) {
            // Comes before handleItemError, which can throw and would then skip the removal.
            if (local) removeQuietly(*local);
            handleItemError(name);
        }
        postItemEnd(index);
    }
}

}  // namespace kestrune
