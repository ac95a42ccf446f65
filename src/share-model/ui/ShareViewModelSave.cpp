// Saving server items into the photo library through the operation runner; the save itself is
// SharePhotosSave's.
#include "share-model/ui/ShareViewModel.hpp"

#include "share-model/ShareMediaRules.hpp"
#include "share-model/ShareModelRules.hpp"
#include "share-model/SharePhotosSave.hpp"

namespace kestrune {

namespace fs = std::filesystem;

void ShareViewModel::saveToPhotos(const std::vector<ZorvaneShareItem>& items,
                                     std::function<void(const std::set<std::string>&)> completion) {
    PhotosSavePlan plan = planPhotosSave(items);
    // With nothing selected, the call ends here: status and error texts stay as they are and
    // completion is not called.
    if (plan.selected() == 0) return;
    // When every selected item is unsupported, no operation starts. Each item contributes one line
    // to the error summary, and completion is not called on this path either.
    if (plan.savable.empty()) {
        std::vector<std::string> lines;
        for (const auto& item : plan.unsupported) lines.push_back(unsupportedPhotosTypeText(item));
        setStatusMessage("Nothing selected can be saved to Photos.");
        setErrorMessage(failureSummary(lines));
        return;
    }
    // Built before the runOperation call because the lambda moves plan away; its count must be
    // read while plan is still whole.
    const std::string status = photosSaveStartStatus(plan.savable.size());
    runOperation(status, true, [this, plan = std::move(plan), completion = std::move(completion)](
                                   ShareOperationContext& context) {
        ZorvaneShareClient& client = context.client();
        // The download callback borrows client by reference, while the isCurrent callback holds
        // its own copy of the context. The last callback of the group discards its number.
        SharePhotosSave save(
            photoLibrary(),
            [this, &client](const ZorvaneShareItem& item, const ZorvaneShareClient::ProgressCallback& progress) {
                return downloadOriginalBlocking(client, item, progress);
            },
            context.main(), [context] { return context.isCurrent(); },
            {[this](double fraction) { setProgress(fraction); },
             [this](const std::string& text) { setStatusMessage(text); },
             [this](const std::string& text) { setErrorMessage(text); }, [](int) {}});
        save.run(plan, completion);
    });
}

void ShareViewModel::saveOriginalToPhotos(const ZorvaneShareItem& item, const fs::path& fileURL) {
    SharePhotosSave::saveOriginal(photoLibrary(), item, fileURL);
}

}  // namespace kestrune
