#pragma once

#include "platform/concurrency/MainExecutor.hpp"
#include "platform/photos/PhotoLibrary.hpp"
#include "share-client/ZorvaneShareClient.hpp"
#include "share-client/ZorvaneShareItem.hpp"
#include "share-model/ShareMediaRules.hpp"
#include "share-model/ShareWorkflowSink.hpp"

#include <filesystem>
#include <functional>
#include <set>
#include <string>

namespace kestrune {

// Saves server items into the photo library, one after the other, on the calling worker:
// archives restored as checked Live Photos, images and videos as originals. Each item's
// downloaded original is gone on every way out of the item. Every change goes to the sink through
// `main`, which the caller may guard; progress of a step that has passed is never shown.
class SharePhotosSave {
public:
    // The verified original of an item; its progress reports arrive on the main thread.
    using Download = std::function<std::filesystem::path(const ZorvaneShareItem& item,
                                                         const ZorvaneShareClient::ProgressCallback& progress)>;

    // `isCurrent` tells, from any thread, whether the run is still wanted: reports are shown only
    // while it holds, and the run stops (with CancellationError) once it does not, or once its task
    // is cancelled.
    SharePhotosSave(PhotoLibrary& library, Download download, MainExecutor& main, std::function<bool()> isCurrent,
                    ShareWorkflowSink sink);

    // Asks for access to Photos when it was never decided (denied: photosAuthorizationDenied,
    // nothing downloaded), then saves `plan.savable`, posting each item's steps and its end on the
    // bar, and finally 1.0, the summary, the failures' lines (the unsupported items' first) as the
    // error and `completion(ids not saved)`. An item's failure is its line; a lost session
    // (notAuthenticated) and a stop end the run at once, without the final post.
    void run(const PhotosSavePlan& plan, const std::function<void(const std::set<std::string>&)>& completion);

    // One new asset that copies `fileURL`, the downloaded original of `item`: named and dated as
    // the item, typed by the file's extension.
    static void saveOriginal(PhotoLibrary& library, const ZorvaneShareItem& item, const std::filesystem::path& fileURL);

private:
    PhotoLibrary& library_;
    Download download_;
    MainExecutor& main_;
    std::function<bool()> isCurrent_;
    ShareWorkflowSink sink_;
};

}  // namespace kestrune
