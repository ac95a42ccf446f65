#pragma once

#include "platform/concurrency/MainExecutor.hpp"
#include "platform/photos/PhotoLibrary.hpp"
#include "share-client/ZorvaneLibraryUploadTarget.hpp"
#include "share-client/ZorvaneShareClient.hpp"
#include "share-model/ShareWorkflowSink.hpp"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kestrune {

// Uploads photo library items into a target (and adds each to its personal album), one after the
// other, on the calling worker: each item is exported into the run's own work folder, uploaded,
// and its files dropped before the next. Every change goes to the sink through `main`, which the
// caller may guard (posts of a run that is no longer current are then dropped); progress is tagged
// with the item's stage, so a late report of a stage that has passed is never shown.
class SharePhotosImport {
public:
    // `isCurrent` tells, from any thread, whether the run is still wanted; the run stops (with
    // CancellationError) once it is not, or once its task is cancelled.
    SharePhotosImport(ZorvaneShareClient& client, const PhotoLibrary& library, MainExecutor& main,
                      std::function<bool()> isCurrent, ShareWorkflowSink sink);

    // Posts the uploaded count 0, then each item's progress and status, its uploaded count on
    // success, the bar at the item's end, and finally 1.0, the summary, the failures' lines as the
    // error and `completion(any imported)`. An item's failure is its line in the summary; a lost
    // session (notAuthenticated) and a stop end the run at once, without the final post, as does
    // a work folder that cannot be made.
    void run(const std::vector<std::string>& localIdentifiers, const ZorvaneLibraryUploadTarget& target,
             const std::function<void(bool)>& completion);

    // Where runs keep their exported files, one folder per run that the run removes:
    // DirectoryRoots::libraryImportsFolder(). The folder of a run that was killed goes with the
    // first run a day or more later.
    static std::filesystem::path importsFolder();

private:
    ZorvaneShareClient& client_;
    const PhotoLibrary& library_;
    MainExecutor& main_;
    std::function<bool()> isCurrent_;
    ShareWorkflowSink sink_;
};

}  // namespace kestrune
