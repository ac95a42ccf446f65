#include "share-model/ui/IOSShareViewModel.hpp"

#include "livephoto/IOSPhotoLibraryShareExporter.hpp"
#include "platform/concurrency/CancellationError.hpp"
#include "platform/concurrency/TaskContext.hpp"
#include "platform/files/DirectoryRoots.hpp"
#include "platform/files/FolderHandle.hpp"
#include "platform/files/WorkFolder.hpp"
#include "share-model/ShareImportRules.hpp"
#include "share-model/ShareModelRules.hpp"
#include "share-model/ui/MainHandoff.hpp"
#include "share-model/ui/ShareStageProgress.hpp"
#include "share-client/ZorvaneShareClient.hpp"
#include "share-wire/ZorvaneShareError.hpp"
#include "transfers/ZorvaneUploadSource.hpp"
#include "platform/photos/IOSProcessPhotoLibrary.hpp"

#include <algorithm>
#include <optional>
#include <system_error>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

// Runs the exporter's reports where they are made, so they reach the stage progress (which
// hands only the newest to the main thread) without a hop of their own.
class InlineExecutor final : public MainExecutor {
public:
    void post(std::function<void()> work) override { work(); }
    bool isMainThread() const override { return false; }
};

// The run's own folder, removed on every way out of the run; locked while the run lives, so that
// only leftovers of killed runs are swept when the next run makes its folder.
class ImportWorkFolder {
public:
    ImportWorkFolder() : folder_(importsParent()) {}
    ImportWorkFolder(const ImportWorkFolder&) = delete;
    ImportWorkFolder& operator=(const ImportWorkFolder&) = delete;

    const fs::path& path() const { return folder_.path(); }

    // Drops what an item left (its export's folder, finished or not), so a run never holds more
    // than one item's files however many it uploads.
    void clear() const {
        std::error_code error;
        for (fs::directory_iterator entry(path(), error), end; !error && entry != end; entry.increment(error)) {
            std::error_code ignored;
            fs::remove_all(entry->path(), ignored);
        }
    }

private:
    // Every folder on the way checked to be a private one of ours, never a link.
    static FolderHandle importsParent() {
        const fs::path caches = DirectoryRoots::shared().cacheHome();
        createPrivateDirectories(caches);
        return FolderHandle::openOwnedPrivate(caches / "ostrelle.kestrune")
            .ownedPrivateChild("KestruneIOS")
            .ownedPrivateChild("Kestrune-Library-Photos");
    }

    WorkFolder folder_;
};

// Stages of item i: 3i its export, 3i + 1 its upload, 3i + 2 the rest.
std::uint64_t stageNumber(std::size_t index, ShareImportStage stage) {
    return 3 * static_cast<std::uint64_t>(index) + (stage == ShareImportStage::exporting ? 0 : 1);
}

}  // namespace

fs::path IOSShareViewModel::photoImportsFolder() {
    return DirectoryRoots::shared().cacheHome() / "ostrelle.kestrune" / "KestruneIOS" / "Kestrune-Library-Photos";
}

void IOSShareViewModel::setUploadedCount(int count) {
    if (uploadedCount_ == count) return;
    uploadedCount_ = count;
    Q_EMIT uploadedCountChanged();
}

void IOSShareViewModel::importFromPhotos(std::vector<std::string> localIdentifiers, ZorvaneLibraryUploadTarget target,
                                         std::function<void(bool)> completion) {
    if (localIdentifiers.empty() || !isConnected_) {
        if (completion) completion(false);
        return;
    }
    if (!isBusy_) {
        startImport(std::move(localIdentifiers), std::move(target), std::move(completion));
        return;
    }
    // The picker's items must not be lost to a busy runner: look again on each tick, and start in
    // the very check that finds the runner free, so nothing can take it in between.
    auto request = std::make_shared<std::tuple<std::vector<std::string>, ZorvaneLibraryUploadTarget,
                                               std::function<void(bool)>>>(
        std::move(localIdentifiers), std::move(target), std::move(completion));
    operations_.startBeside<void>([this, request](OperationScope&) {
        for (;;) {
            try {
                sleepFor(kImportWaitInterval, services_.clock);
            } catch (const CancellationError&) {
                // The check below sees the cancellation.
            }
            const bool cancelled = isCurrentTaskCancelled();
            auto decided = std::make_shared<MainHandoff<bool>>();
            post([this, request, cancelled, decided] {
                auto& [identifiers, target, completion] = *request;
                if (!isConnected_ || cancelled) {
                    if (completion) completion(false);
                    decided->set(true);
                } else if (!isBusy_) {
                    startImport(std::move(identifiers), std::move(target), std::move(completion));
                    decided->set(true);
                } else {
                    decided->set(false);
                }
            });
            // A model that goes away drops the check; its cancellation ends the wait here.
            if (cancelled || decided->wait()) return;
        }
    }, OperationRunner::Handlers<void>{});
}

void IOSShareViewModel::startImport(std::vector<std::string> localIdentifiers, ZorvaneLibraryUploadTarget target,
                                    std::function<void(bool)> completion) {
    runOperation("Importing from Photos…", true,
                 [this, localIdentifiers = std::move(localIdentifiers), target = std::move(target),
                  completion = std::move(completion)](ShareOperationContext& context) {
                     importBody(context, localIdentifiers, target, completion);
                 });
}

void IOSShareViewModel::importBody(ShareOperationContext& context, const std::vector<std::string>& localIdentifiers,
                                   const ZorvaneLibraryUploadTarget& target,
                                   const std::function<void(bool)>& completion) {
    std::optional<ImportWorkFolder> folder(std::in_place);
    const ImportWorkFolder& work = *folder;
    PhotoLibrary& library = photoLibrary();
    context.post([](IOSShareViewModel& model) { model.setUploadedCount(0); });

    const std::size_t count = localIdentifiers.size();
    ShareStageProgress stages(context);
    InlineExecutor inlineExecutor;
    // Each report sets the bar and the status; the engine's first reports can step back a little
    // (a hashing pass starting at 0), which the bar does not show.
    auto reporter = [&stages, count](std::size_t index, ShareImportStage stage) {
        return [stages, count, index, stage](const std::string& message, double fraction) {
            stages.report(stageNumber(index, stage), [=](IOSShareViewModel& model) {
                const double value = importProgress(index, count, stage, fraction);
                model.setProgress(std::max(value, model.progress_.value_or(0)));
                model.setStatusMessage(importStepStatus(index, count, message));
            });
        };
    };

    std::size_t uploaded = 0;
    std::vector<std::string> failures;
    for (std::size_t index = 0; index < count; ++index) {
        context.checkCancellation();
        const std::string& identifier = localIdentifiers[index];
        try {
            stages.enter(stageNumber(index, ShareImportStage::exporting));
            const IOSPreparedPhotoLibraryFile prepared = IOSPhotoLibraryShareExporter::prepareFile(
                library, identifier, work.path(), inlineExecutor, reporter(index, ShareImportStage::exporting));
            stages.enter(stageNumber(index, ShareImportStage::uploading));
            const ZorvaneUploadFinalizeOutcome outcome =
                context.client().upload(prepared.url, target.spaceID, std::nullopt,
                                        ZorvaneUploadSource::photoAsset(identifier),
                                        reporter(index, ShareImportStage::uploading));
            stages.enter(stageNumber(index, ShareImportStage::uploading) + 1);
            if (target.personalAlbumID) {
                // The engine never commits without an item; kept for a server that would.
                if (!outcome.itemId) {
                    throw ZorvaneShareError::invalidResponse("The server committed the upload without returning an item ID.");
                }
                context.client().addItem(*outcome.itemId, *target.personalAlbumID);
            }
            ++uploaded;
            context.post([uploaded](IOSShareViewModel& model) { model.setUploadedCount(static_cast<int>(uploaded)); });
        } catch (const CancellationError&) {
            throw;
        } catch (const ZorvaneShareError& error) {
            if (error.kind() == ZorvaneShareError::Kind::notAuthenticated) throw;
            if (isCurrentTaskCancelled() || !context.isCurrent()) throw CancellationError();
            failures.push_back(importFailureText(index, error.errorDescription()));
        } catch (...) {
            // Whatever a stopped step throws on its way out belongs to the stop.
            if (isCurrentTaskCancelled() || !context.isCurrent()) throw CancellationError();
            failures.push_back(importFailureText(index, shareErrorText(std::current_exception())));
        }
        work.clear();
        stages.enter(stageNumber(index, ShareImportStage::uploading) + 1);
        context.post([fraction = static_cast<double>(index + 1) / static_cast<double>(count)](IOSShareViewModel& model) {
            model.setProgress(fraction);
        });
    }
    stages.finish();
    folder.reset();
    context.post([uploaded, count, failures, completion](IOSShareViewModel& model) {
        model.setProgress(1.0);
        model.setStatusMessage(importSummaryStatus(uploaded, count, failures.size()));
        if (!failures.empty()) model.setErrorMessage(failureSummary(failures));
        if (completion) completion(uploaded > 0);
    });
}

}  // namespace kestrune
