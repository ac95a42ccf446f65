/*
 * Downloads the planned items one at a time, puts them into the photo library and reports the
 * outcome. Library access is settled first; each file then goes either through the archive
 * restore, whose hashes are compared, or to saveOriginal, and is removed before the next item. A
 * shared atomic step number ties each progress callback to the phase it was made for. Failures of
 * single items are collected for the final post, while a stop or a lost session leaves run as an
 * exception.
 */
#include "share-model/SharePhotosSave.hpp"

#include "archive/KestruneError.hpp"
#include "livephoto/PhotoLibraryAuthorization.hpp"
#include "livephoto/RoundTripCoordinator.hpp"
#include "platform/concurrency/CancellationError.hpp"
#include "platform/concurrency/TaskContext.hpp"
#include "platform/types/TypeIdentifier.hpp"
#include "share-model/ShareModelRules.hpp"
#include "share-wire/ZorvaneShareError.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

// Hands work to `target` with at most one post waiting: a newer one replaces it. For progress,
// where the newest report says everything. Pending work outlives this object.
class LatestOnlyExecutor final : public MainExecutor {
public:
    explicit LatestOnlyExecutor(MainExecutor& target) : target_(target), slot_(std::make_shared<Slot>()) {}

    void post(std::function<void()> work) override {
        {
            std::lock_guard lock(slot_->mutex);
            slot_->newest = std::move(work);
            // The post already waiting will pick up the replacement. If 0.1, 0.2 and 0.3 arrive
            // before the target gets to run, it receives one post, and that runs only the work for
            // 0.3.
            if (slot_->queued) return;
            slot_->queued = true;
        }
        // Posted after the lock is released, so a target that runs work at once can take the mutex
        // again. The lambda holds the slot and not this object, which may be gone by then.
        target_.post([slot = slot_] {
            std::function<void()> work;
            {
                std::lock_guard lock(slot->mutex);
                work = std::move(slot->newest);
                // Cleared together with taking the work and before running it, so a report that
                // arrives while the work runs queues a new post instead of being lost.
                slot->queued = false;
            }
            if (work) work();
        });
    }
    bool isMainThread() const override { return target_.isMainThread(); }

private:
    // Shared by the executor and its waiting post; the mutex guards both other fields.
    struct Slot {
        std::mutex mutex;
        std::function<void()> newest;
        bool queued = false;
    };
    MainExecutor& target_;
    std::shared_ptr<Slot> slot_;
};

// The downloaded original of the current item; gone on every way out of the item.
class DownloadedFile {
public:
    DownloadedFile() = default;
    // Not copyable, because two owners would both remove the same path.
    DownloadedFile(const DownloadedFile&) = delete;
    DownloadedFile& operator=(const DownloadedFile&) = delete;
    ~DownloadedFile() { remove(); }
    void set(fs::path file) { file_ = std::move(file); }
    // Valid only between set() and remove(); outside that span the optional is empty and must not
    // be dereferenced.
    const fs::path& path() const { return *file_; }
    // A file that cannot be removed stays where it is.
    void remove() {
        if (!file_) return;
        // The error_code overload reports failure without throwing a filesystem error, which
        // matters because the destructor comes through here.
        std::error_code ignored;
        fs::remove(*file_, ignored);
        // Makes a further call do nothing, so run can remove the file early and still leave the
        // destructor in place.
        file_.reset();
    }

private:
    std::optional<fs::path> file_;
};

bool isCancellationOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (const KestruneError& failure) {
        return failure.errorCase() == KestruneError::Case::operationCancelled;
    } catch (...) {
        // Whatever a stopped step throws on its way out belongs to the stop.
        return isCurrentTaskCancelled();
    }
}

bool isLostSession(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ZorvaneShareError& failure) {
        // Other share errors, such as the integrity error thrown in run, count against their item
        // only.
        return failure.kind() == ZorvaneShareError::Kind::notAuthenticated;
    } catch (...) {
        return false;
    }
}

}  // namespace

SharePhotosSave::SharePhotosSave(PhotoLibrary& library, Download download, MainExecutor& main,
                                 std::function<bool()> isCurrent, ShareWorkflowSink sink)
    : library_(library),
      download_(std::move(download)),
      main_(main),
      isCurrent_(std::move(isCurrent)),
      sink_(std::move(sink)) {}

void SharePhotosSave::run(const PhotosSavePlan& plan,
                          const std::function<void(const std::set<std::string>&)>& completion) {
    auto access = photoLibraryAuthorizationStatusFromPlatform(static_cast<int>(library_.authorizationStatus()));
    if (access == PhotoLibraryAuthorizationStatus::notDetermined) access = requestPhotoLibraryAccess(library_);
    if (!allowsAccess(access)) throw KestruneError::photosAuthorizationDenied();

    std::vector<std::string> failures;
    std::set<std::string> failedIDs;
    // These lines go in first. As failureSummary keeps eight, eight unsupported items leave no
    // room for later failures in the error text, though the summary's failure count still includes
    // them.
    for (const auto& item : plan.unsupported) {
        failures.push_back(unsupportedPhotosTypeText(item));
        failedIDs.insert(item.id);
    }
    const std::size_t count = plan.savable.size();
    std::size_t saved = 0;
    std::size_t restored = 0;
    // Progress reports are tagged with the step they belong to and dropped once it has passed, so
    // a late download fraction never follows the restore's.
    auto step = std::make_shared<std::atomic<std::uint64_t>>(0);
    // Holds a copy of isCurrent and shares the step, since a queued report may run after run() has
    // returned and its locals are gone.
    auto inStep = [isCurrent = isCurrent_, step](std::uint64_t tag) { return isCurrent() && step->load() == tag; };

    for (std::size_t i = 0; i < count; ++i) {
        if (isCurrentTaskCancelled() || !isCurrent_()) throw CancellationError();
        const ZorvaneShareItem& item = plan.savable[i];
        // Item 0 uses 1 and 2, item 1 uses 4 and 5. No step is ever 0, which leaves 0 to mean that
        // no step is active.
        const std::uint64_t downloadStep = 3 * i + 1;
        const std::uint64_t saveStep = 3 * i + 2;
        DownloadedFile file;
        try {
            // Must precede the download, or its first reports would fail the inStep test.
            step->store(downloadStep);
            file.set(download_(item, [sink = sink_, inStep, downloadStep, i, count](const std::string& text,
                                                                                     double fraction) {
                if (!inStep(downloadStep)) return;
                sink.progress(photosSaveDownloadProgress(i, count, fraction));
                sink.status(photosSaveStepStatus(i, count, text));
            }));
            // From here on, download reports still waiting no longer match and are dropped.
            step->store(saveStep);
            if (photosSaveKind(item) == PhotosSaveKind::archive) {
                main_.post([sink = sink_, text = photosSaveStepStatus(i, count, "Restoring Live Photo…")] {
                    sink.status(text);
                });
                LatestOnlyExecutor restoreReports(main_);
                const LocalRoundTripResult result = RoundTripCoordinator::restoreArchive(
                    library_, file.path(), restoreReports, [sink = sink_, inStep, saveStep, i, count](double fraction) {
                        if (inStep(saveStep)) sink.progress(photosSaveRestoreProgress(i, count, fraction));
                    });
                // The throw lands in the handler below, so one differing hash turns the item into
                // a failure and neither counter moves.
                if (!result.restoredAsLivePhoto || result.originalPhotoSHA256 != result.restoredPhotoSHA256 ||
                    result.originalVideoSHA256 != result.restoredVideoSHA256) {
                    throw ZorvaneShareError::integrity("restored Live Photo resource hash mismatch");
                }
                ++saved;
                ++restored;
            } else {
                main_.post([sink = sink_, text = photosSaveStepStatus(i, count, "Saving original to Photos…"),
                            fraction = photosSaveOriginalProgress(i, count)] {
                    sink.status(text);
                    sink.progress(fraction);
                });
                saveOriginal(library_, item, file.path());
                ++saved;
            }
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            step->store(0);
            file.remove();
            // Cancellation is asked about first, so a stop wins over a lost session. The bare
            // throw after it still rethrows the original error, because the rethrows inside both
            // helpers have ended by then.
            if (isCancellationOf(error)) throw CancellationError();
            if (isLostSession(error)) throw;
            // A set, so items sharing an id collapse here, while each still adds its own failure
            // line.
            failedIDs.insert(item.id);
            failures.push_back(item.displayName() + ": " + shareErrorText(error));
        }
        step->store(0);
        file.remove();
        // Reached by failed items as well, so the bar moves on regardless: the first of four ends
        // at 0.25.
        main_.post([sink = sink_, fraction = double(i + 1) / double(count)] { sink.progress(fraction); });
    }

    // Captures values, because run may return before this executes. With nothing savable the loop
    // is skipped and this still reports, passing on the ids of the unsupported items.
    main_.post([sink = sink_, status = photosSaveSummaryStatus(saved, plan.selected(), restored, failures.size()),
                error = failures.empty() ? std::optional<std::string>() : failureSummary(failures),
                failedIDs = std::move(failedIDs), completion] {
        sink.progress(1);
        sink.status(status);
        if (error) sink.error(*error);
        if (completion) completion(failedIDs);
    });
}

void SharePhotosSave::saveOriginal(PhotoLibrary& library, const ZorvaneShareItem& item, const fs::path& fileURL) {
    ResourceCreation resource;
    // Whatever is not a video is stored as a photo; run has already sent archives elsewhere.
    resource.type = item.isVideo() ? AssetResourceType::video : AssetResourceType::photo;
    resource.fileURL = fileURL;
    // Kept as the asset's metadata only: the library names its files itself.
    resource.originalFilename = item.displayName();
    // Looks at the downloaded file's name, not the display name. An extension without a known type
    // leaves the identifier unset.
    if (const auto type = fileTypeForExtension(pathExtension(std::string_view(fileURL.filename().native())))) {
        resource.uniformTypeIdentifier = type->identifier;
    }
    AssetCreationRequest request;
    request.creationDate = photosSaveCreationDate(item);
    request.resources.push_back(std::move(resource));
    try {
        library.createAsset(request, currentStopToken());
    } catch (const PhotoLibraryError& error) {
        throw KestruneError::photoLibraryWriteFailed(error.description());
    }
}

}  // namespace kestrune
