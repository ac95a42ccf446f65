// Saving server items into the photo library: archives restored as checked Live Photos, images
// and videos as originals, one item after the other through the operation runner.
#include "share-model/ui/IOSShareViewModel.hpp"

#include "archive/KestruneError.hpp"
#include "livephoto/PhotoLibraryAuthorization.hpp"
#include "livephoto/RoundTripCoordinator.hpp"
#include "platform/concurrency/CancellationError.hpp"
#include "platform/concurrency/TaskContext.hpp"
#include "platform/types/TypeIdentifier.hpp"
#include "share-client/ZorvaneShareClient.hpp"
#include "share-model/ShareMediaRules.hpp"
#include "share-model/ShareModelRules.hpp"
#include "share-wire/ZorvaneShareError.hpp"

#include <atomic>
#include <mutex>
#include <system_error>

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
            // The lock covers only the exchange of the slot's contents. When a post is already
            // queued, that post will pick up the newer work, so a second one is not needed.
            std::lock_guard lock(slot_->mutex);
            slot_->newest = std::move(work);
            if (slot_->queued) return;
            slot_->queued = true;
        }
        // The closure shares ownership of the slot and never touches this object, which is why it
        // can still run after the executor has been destroyed.
        target_.post([slot = slot_] {
            std::function<void()> work;
            {
                std::lock_guard lock(slot->mutex);
                work = std::move(slot->newest);
                // Cleared under the same lock that takes the work. A report arriving while the
                // work runs then queues a post of its own instead of waiting in a slot nobody will
                // read.
                slot->queued = false;
            }
            if (work) work();
        });
    }
    bool isMainThread() const override { return target_.isMainThread(); }

private:
    struct Slot {
        std::mutex mutex;
        std::function<void()> newest;
        bool queued = false;
    };
    // Held by reference, so the target must outlive this object.
    MainExecutor& target_;
    std::shared_ptr<Slot> slot_;
};

// The downloaded original of the current item; gone on every way out of the item.
class DownloadedFile {
public:
    DownloadedFile() = default;
    DownloadedFile(const DownloadedFile&) = delete;
    DownloadedFile& operator=(const DownloadedFile&) = delete;
    ~DownloadedFile() { remove(); }
    void set(fs::path file) { file_ = std::move(file); }
    // Valid only between set() and remove(); outside that span the optional is empty and must not
    // be dereferenced.
    const fs::path& path() const { return *file_; }
    // A file that cannot be removed stays where it is.
    void remove() {
        // The loop removes the file explicitly and the destructor calls this again, so a second
        // call has to do nothing.
        if (!file_) return;
        std::error_code ignored;
        fs::remove(*file_, ignored);
        file_.reset();
    }

private:
    std::optional<fs::path> file_;
};

// Rethrows the stored exception to sort it by type. A KestruneError is judged by its case alone;
// for types without a handler of their own, the state of the current task decides.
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
        return failure.kind() == ZorvaneShareError::Kind::notAuthenticated;
    } catch (...) {
        return false;
    }
}

}  // namespace

void IOSShareViewModel::saveToPhotos(const std::vector<ZorvaneShareItem>& items,
                                     std::function<void(const std::set<std::string>&)> completion) {
    PhotosSavePlan plan = planPhotosSave(items);
    // An empty selection leaves messages and completion untouched. A selection of nothing but
    // unsupported items gets its messages here, without starting an operation.
    if (plan.selected() == 0) return;
    if (plan.savable.empty()) {
        std::vector<std::string> lines;
        for (const auto& item : plan.unsupported) lines.push_back(unsupportedPhotosTypeText(item));
        setStatusMessage("Nothing selected can be saved to Photos.");
        setErrorMessage(failureSummary(lines));
        return;
    }
    // Worked out before the call, because the closure's capture moves the plan away and the order
    // in which arguments are evaluated is not fixed.
    const std::string status = photosSaveStartStatus(plan.savable.size());
    runOperation(status, true, [this, plan = std::move(plan), completion = std::move(completion)](
                                   ShareOperationContext& context) {
        PhotoLibrary& library = photoLibrary();
        auto access = photoLibraryAuthorizationStatusFromPlatform(static_cast<int>(library.authorizationStatus()));
        // The user is asked only while no decision exists. An answer that does not allow access
        // ends the whole operation before the first download.
        if (access == PhotoLibraryAuthorizationStatus::notDetermined) access = requestPhotoLibraryAccess(library);
        if (!allowsAccess(access)) throw KestruneError::photosAuthorizationDenied();

        std::vector<std::string> failures;
        std::set<std::string> failedIDs;
        // Unsupported items count as failures from the start, so the final summary and the ids
        // given to the completion include them although the loop never sees them.
        for (const auto& item : plan.unsupported) {
            failures.push_back(unsupportedPhotosTypeText(item));
            failedIDs.insert(item.id);
        }
        const std::size_t count = plan.savable.size();
        std::size_t saved = 0;
        std::size_t restored = 0;
        // Progress reports are tagged with the step they belong to and dropped once it has
        // passed, so a late download fraction never follows the restore's.
        const std::uint64_t token = context.token();
        // Shared with the progress closures, which may still be waiting when this body has
        // returned. Zero means that no step is running.
        auto step = std::make_shared<std::atomic<std::uint64_t>>(0);
        auto inStep = [this, token, step](std::uint64_t tag) {
            return isOperationCurrent(token) && step->load() == tag;
        };

        for (std::size_t i = 0; i < count; ++i) {
            context.checkCancellation();
            const ZorvaneShareItem& item = plan.savable[i];
            // Item 0 uses the tags 1 and 2, item 1 uses 4 and 5. No tag repeats and none is 0, so
            // a report can match only its own step.
            const std::uint64_t downloadStep = 3 * i + 1;
            const std::uint64_t saveStep = 3 * i + 2;
            // Declared outside the try block so that the handler and the normal path can both
            // remove the file before the next item starts.
            DownloadedFile file;
            try {
                step->store(downloadStep);
                file.set(downloadOriginalBlocking(
                    context.client(), item,
                    [this, inStep, downloadStep, i, count](const std::string& text, double fraction) {
                        if (!inStep(downloadStep)) return;
                        setProgress(photosSaveDownloadProgress(i, count, fraction));
                        setStatusMessage(photosSaveStepStatus(i, count, text));
                    }));
                // From here on a download report that is still waiting fails the inStep test and
                // is dropped.
                step->store(saveStep);
                if (photosSaveKind(item) == PhotosSaveKind::archive) {
                    context.post([text = photosSaveStepStatus(i, count, "Restoring Live Photo…")](IOSShareViewModel& model) {
                        model.setStatusMessage(text);
                    });
                    // Restore fractions are coalesced, so a busy main thread has at most one of
                    // them waiting. One that outlives this scope is still subject to inStep.
                    LatestOnlyExecutor restoreReports(executor_);
                    const LocalRoundTripResult result = RoundTripCoordinator::restoreArchive(
                        library, file.path(), restoreReports, [this, inStep, saveStep, i, count](double fraction) {
                            if (inStep(saveStep)) setProgress(photosSaveRestoreProgress(i, count, fraction));
                        });
                    // A restore counts only if the library returned a Live Photo whose photo and
                    // video hashes both equal the originals. The throw lands in the handler below,
                    // so neither counter moves and the item is listed as failed.
                    if (!result.restoredAsLivePhoto || result.originalPhotoSHA256 != result.restoredPhotoSHA256 ||
                        result.originalVideoSHA256 != result.restoredVideoSHA256) {
                        throw ZorvaneShareError::integrity("restored Live Photo resource hash mismatch");
                    }
                    ++saved;
                    ++restored;
                } else {
                    context.post([text = photosSaveStepStatus(i, count, "Saving original to Photos…"),
                                  fraction = photosSaveOriginalProgress(i, count)](IOSShareViewModel& model) {
                        model.setStatusMessage(text);
                        model.setProgress(fraction);
                    });
                    saveOriginalToPhotos(item, file.path());
                    ++saved;
                }
            } catch (...) {
                const std::exception_ptr error = std::current_exception();
                step->store(0);
                file.remove();
                // Cancellation is tested first and leaves as one exception type, whatever the
                // stopped step threw. A lost session also ends the whole run, with its original
                // exception. Other errors mark just this item, and the loop goes on.
                if (isCancellationOf(error)) throw CancellationError();
                if (isLostSession(error)) throw;
                failedIDs.insert(item.id);
                failures.push_back(item.displayName() + ": " + shareErrorText(error));
            }
            // Reset before the closing fraction is posted, so that a late report of this item
            // cannot move the bar back afterwards.
            step->store(0);
            file.remove();
            // Failed items advance the bar too: with four items, it stands at 0.5 after the
            // second, whatever became of it.
            context.post([fraction = double(i + 1) / double(count)](IOSShareViewModel& model) {
                model.setProgress(fraction);
            });
        }

        // Reached only when the loop ran to its end; a cancelled run or a lost session leaves by
        // exception, and the completion is not called from here. After a finished run it receives
        // the failed ids, an empty set if there were none.
        context.post([status = photosSaveSummaryStatus(saved, plan.selected(), restored, failures.size()),
                      error = failures.empty() ? std::optional<std::string>() : failureSummary(failures),
                      failedIDs = std::move(failedIDs), completion](IOSShareViewModel& model) {
            model.setProgress(1);
            model.setStatusMessage(status);
            if (error) model.setErrorMessage(error);
            if (completion) completion(failedIDs);
        });
    });
}

void IOSShareViewModel::saveOriginalToPhotos(const ZorvaneShareItem& item, const fs::path& fileURL) {
    ResourceCreation resource;
    resource.type = item.isVideo() ? AssetResourceType::video : AssetResourceType::photo;
    resource.fileURL = fileURL;
    // Kept as the asset's metadata only: the library names its files itself.
    resource.originalFilename = item.displayName();
    // The type follows the extension of the downloaded file, not the display name. An unknown
    // extension leaves the identifier unset.
    if (const auto type = fileTypeForExtension(pathExtension(std::string_view(fileURL.filename().native())))) {
        resource.uniformTypeIdentifier = type->identifier;
    }
    AssetCreationRequest request;
    request.creationDate = photosSaveCreationDate(item);
    request.resources.push_back(std::move(resource));
    try {
        // The stop token carries a cancellation into the library call. Library errors are
        // translated so that the caller's handler sees a KestruneError; other exceptions pass
        // through unchanged.
        photoLibrary().createAsset(request, currentStopToken());
    } catch (const PhotoLibraryError& error) {
        throw KestruneError::photoLibraryWriteFailed(error.description());
    }
}

}  // namespace kestrune
