#pragma once

#include "archive/FinderLivePhotoPair.hpp"
#include "archive/LivePhotoAsset.hpp"
#include "platform/concurrency/MainExecutor.hpp"
#include "vessa/VessaBrowsingStore.hpp"
#include "vessa/VessaTask.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

class PhotoLibrary;
class VessaWindowFolders;

// The archive tab's batch runs: Live Photos of the library or loose photo and movie pairs packed
// into the output folder, archives restored into the library. A run works item by item on the
// calling worker and hands each change to the main thread as a post of its own, in the order it
// makes them; whoever shows the task applies them there. A stop (the current task's
// cancellation) ends the run with CancellationError, between items or inside one; an item's own
// failure becomes the item's line and the run goes on.
class VessaBatchRun {
public:
    // What a run hands over; every call comes on the main thread.
    class Output {
    public:
        virtual ~Output() = default;
        // One change of the task; does nothing once there is no task.
        virtual void changeTask(const std::function<void(VessaTask&)>& change) = 0;
        // The progress of one item, which can arrive after the item or the run ended.
        virtual void itemProgress(double fraction, const VessaProgressOrigin& origin) = 0;
        // A pack run begins: the archives of the previous one are no longer offered.
        virtual void clearOutputs() = 0;
        // The pack run's own folder, where its archives wait until they are in the output folder.
        virtual void setOutputStaging(const std::filesystem::path& folder) = 0;
        // An archive now in the output folder at `published`; `kept`, the run's own copy, becomes
        // the tab's archive when there is one. The change that counts it follows in the same post.
        virtual void addOutput(const std::filesystem::path& published,
                               const std::optional<std::filesystem::path>& kept) = 0;
    };

    struct LivePhotos {
        std::vector<LivePhotoAsset> assets;
        std::filesystem::path outputFolder;
        // The previous pack run's folder, which goes now.
        std::optional<std::filesystem::path> previousStaging;
        // Where a single Live Photo's archive is kept, as the tab's archive.
        std::optional<VessaBrowsingStore> store;
    };

    struct Pairs {
        std::vector<FinderLivePhotoPair> pairs;
        std::filesystem::path outputFolder;
        std::optional<std::filesystem::path> previousStaging;
    };

    struct Restores {
        std::vector<std::filesystem::path> files;
        std::optional<VessaBrowsingStore> store;
    };

    // Everything passed must outlive the run, and `output` every post the run makes. `main` takes
    // the task's changes, `progress` the items' progress (an executor that may merge reports).
    // `generation` tags the progress, so that the owner drops what an older run reports.
    VessaBatchRun(PhotoLibrary& library, VessaWindowFolders& folders, Output& output, MainExecutor& main,
                     MainExecutor& progress, std::uint64_t generation);

    // Each throws CancellationError when stopped, and what ends the whole run (a work folder that
    // cannot be made) as it is.
    void packLivePhotos(const LivePhotos& run);
    void packPairs(const Pairs& run);
    void restoreArchives(const Restores& run);

    // On the main thread, around a run: it begins running `total` items under `phase`, and ends
    // done, stopped or with the error that ended it, no item in progress.
    static void begin(Output& output, std::int64_t total, const std::string& phase);
    static void finish(Output& output, const std::optional<std::string>& error, bool stopped);

    static constexpr const char* kRestoreMismatch = "The restored photo or video does not match the archive's SHA-256.";

private:
    struct ItemProgress;

    void post(std::function<void(Output&)> work);
    void postChange(std::function<void(VessaTask&)> change);
    void postItemStart(std::int64_t index, std::string name);
    void postItemEnd(std::int64_t index);
    void postItemFailure(const std::string& name, const std::string& message);
    void postOutput(std::filesystem::path published, std::optional<std::filesystem::path> kept);
    // An item's failure, from within its catch: a stop ends the run, anything else is its line.
    void handleItemError(const std::string& name);
    // The staging folder of a pack run: the previous run's goes, the new one is made.
    std::filesystem::path prepareOutputStaging(const std::optional<std::filesystem::path>& previous);
    std::function<void(double)> progressFor(std::int64_t index) const;

    PhotoLibrary& library_;
    VessaWindowFolders& folders_;
    Output& output_;
    MainExecutor& main_;
    MainExecutor& progress_;
    std::uint64_t generation_;
};

}  // namespace kestrune
