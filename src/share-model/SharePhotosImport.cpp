#include "share-model/SharePhotosImport.hpp"

#include "livephoto/PhotoLibraryShareExporter.hpp"
#include "platform/concurrency/CancellationError.hpp"
#include "platform/concurrency/TaskContext.hpp"
#include "platform/files/DirectoryRoots.hpp"
#include "platform/files/FolderHandle.hpp"
#include "platform/files/WorkFolder.hpp"
#include "share-model/ShareImportRules.hpp"
#include "share-model/ShareModelRules.hpp"
#include "share-model/ShareStageProgress.hpp"
#include "share-wire/ZorvaneShareError.hpp"
#include "transfers/ZorvaneUploadSource.hpp"

#include <algorithm>
#include <memory>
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
        const DirectoryRoots& roots = DirectoryRoots::shared();
        return roots.openCacheFolder(roots.libraryImportsFolder());
    }

    WorkFolder folder_;
};

// Stages of item i: 3i its export, 3i + 1 its upload, 3i + 2 the rest.
std::uint64_t stageNumber(std::size_t index, ShareImportStage stage) {
    return 3 * static_cast<std::uint64_t>(index) + (stage == ShareImportStage::exporting ? 0 : 1);
}

// Ends the stage progress on every way out of the run, so a report arriving later never reaches
// an executor that is gone.
class StagesFinisher {
public:
    explicit StagesFinisher(ShareStageProgress& stages) : stages_(stages) {}
    StagesFinisher(const StagesFinisher&) = delete;
    StagesFinisher& operator=(const StagesFinisher&) = delete;
    ~StagesFinisher() { stages_.finish(); }

private:
    ShareStageProgress& stages_;
};

}  // namespace

SharePhotosImport::SharePhotosImport(ZorvaneShareClient& client, const PhotoLibrary& library, MainExecutor& main,
                                     std::function<bool()> isCurrent, ShareWorkflowSink sink)
    : client_(client), library_(library), main_(main), isCurrent_(std::move(isCurrent)), sink_(std::move(sink)) {}

fs::path SharePhotosImport::importsFolder() {
    return DirectoryRoots::shared().libraryImportsFolder();
}

void SharePhotosImport::run(const std::vector<std::string>& localIdentifiers, const ZorvaneLibraryUploadTarget& target,
                            const std::function<void(bool)>& completion) {
    const auto isStopped = [this] { return isCurrentTaskCancelled() || !isCurrent_(); };
    std::optional<ImportWorkFolder> folder(std::in_place);
    const ImportWorkFolder& work = *folder;
    main_.post([sink = sink_] { sink.uploadedCount(0); });

    const std::size_t count = localIdentifiers.size();
    ShareStageProgress stages(main_);
    const StagesFinisher finisher(stages);
    InlineExecutor inlineExecutor;
    // The bar as last shown (main thread only): the run starts it at 0.
    auto shown = std::make_shared<double>(0);
    // Each report sets the bar and the status; the engine's first reports can step back a little
    // (a hashing pass starting at 0), which the bar does not show.
    auto reporter = [&stages, count, shown, sink = sink_](std::size_t index, ShareImportStage stage) {
        return [stages, count, index, stage, shown, sink](const std::string& message, double fraction) {
            stages.report(stageNumber(index, stage), [=] {
                *shown = std::max(importProgress(index, count, stage, fraction), *shown);
                sink.progress(*shown);
                sink.status(importStepStatus(index, count, message));
            });
        };
    };

    std::size_t uploaded = 0;
    std::vector<std::string> failures;
    for (std::size_t index = 0; index < count; ++index) {
        if (isStopped()) throw CancellationError();
        const std::string& identifier = localIdentifiers[index];
        try {
            stages.enter(stageNumber(index, ShareImportStage::exporting));
            const PreparedPhotoLibraryFile prepared = PhotoLibraryShareExporter::prepareFile(
                library_, identifier, work.path(), inlineExecutor, reporter(index, ShareImportStage::exporting));
            stages.enter(stageNumber(index, ShareImportStage::uploading));
            ZorvaneUploadReceipt receipt =
                client_.upload(prepared.url, target.spaceID, std::nullopt, ZorvaneUploadSource::photoAsset(identifier),
                               reporter(index, ShareImportStage::uploading));
            const ZorvaneUploadFinalizeOutcome& outcome = receipt.outcome();
            stages.enter(stageNumber(index, ShareImportStage::uploading) + 1);
            if (target.personalAlbumID) {
                // The engine never commits without an item; kept for a server that would.
                if (!outcome.itemId) {
                    throw ZorvaneShareError::invalidResponse("The server committed the upload without returning an item ID.");
                }
                client_.addItem(*outcome.itemId, *target.personalAlbumID);
            }
            ++uploaded;
            main_.post([sink = sink_, uploaded] { sink.uploadedCount(static_cast<int>(uploaded)); });
            // Only now: a run that ends before (a failed album addition, a crash) leaves the item
            // for the next import of the photo to adopt and add, instead of a second upload.
            receipt.acknowledge();
        } catch (const CancellationError&) {
            throw;
        } catch (const ZorvaneShareError& error) {
            if (error.kind() == ZorvaneShareError::Kind::notAuthenticated) throw;
            if (isStopped()) throw CancellationError();
            failures.push_back(importFailureText(index, error.errorDescription()));
        } catch (...) {
            // Whatever a stopped step throws on its way out belongs to the stop.
            if (isStopped()) throw CancellationError();
            failures.push_back(importFailureText(index, shareErrorText(std::current_exception())));
        }
        work.clear();
        stages.enter(stageNumber(index, ShareImportStage::uploading) + 1);
        main_.post([sink = sink_, shown, fraction = static_cast<double>(index + 1) / static_cast<double>(count)] {
            *shown = fraction;
            sink.progress(fraction);
        });
    }
    stages.finish();
    folder.reset();
    main_.post([sink = sink_, shown, uploaded, count, failures, completion] {
        *shown = 1.0;
        sink.progress(1.0);
        sink.status(importSummaryStatus(uploaded, count, failures.size()));
        if (!failures.empty()) sink.error(failureSummary(failures));
        if (completion) completion(uploaded > 0);
    });
}

}  // namespace kestrune
