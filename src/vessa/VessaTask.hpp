#pragma once

#include "archive/FinderLivePhotoPair.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// What a batch task of the archive tab does.
enum class VessaTaskKind {
    liveToVessa,    // Live Photos of the library packed into archives
    vessaToPhotos,  // archives restored into the library
    pairToVessa,    // loose photo and movie pairs packed into archives
};

// Where a task stands; the view model is busy while it is preparing or running.
enum class VessaTaskStage { preparing, confirm, running, done };

// The texts a task shows as its phase.
inline constexpr const char* kVessaPhaseLookingForArchives = "Looking for .vessa files…";
inline constexpr const char* kVessaPhaseMatchingMedia = "Matching media files…";
inline constexpr const char* kVessaPhasePackingLivePhotos = "Packing Live Photos";
inline constexpr const char* kVessaPhasePackingPairs = "Packing photo + video pairs…";
inline constexpr const char* kVessaPhaseImporting = "Importing into Photos";

// The state of the one batch task of the archive tab: created by a preparation, advanced item by
// item by a run, shown by the task sheet. Every field is set by the creator; a fresh task has zero
// counters, no details, `stopped` false and no `error`.
struct VessaTask {
    VessaTaskKind kind = VessaTaskKind::liveToVessa;
    VessaTaskStage stage = VessaTaskStage::preparing;
    // A short name of the input: a folder's or file's name, "Files" or "Photos".
    std::string sourceLabel;
    std::int64_t itemCount = 0;
    // The pairing result of a pairToVessa task.
    std::optional<FinderLivePhotoBatchScan> pairScan;
    std::optional<std::string> phase;
    // Items finished in the running run, which is also the index of the item in progress.
    std::int64_t current = 0;
    std::int64_t total = 0;
    // The part of the item in progress already done; 0 between items.
    double itemFraction = 0;
    std::optional<std::string> currentName;
    std::int64_t succeeded = 0;
    std::int64_t failed = 0;
    // Inputs left out before the run began.
    std::int64_t skipped = 0;
    // One line per problem, in the order met: "<name>: <message>".
    std::vector<std::string> details;
    bool stopped = false;
    // What ended the whole task, if anything did.
    std::optional<std::string> error;

    bool operator==(const VessaTask&) const = default;

    // The bar's value: min((current + itemFraction) / total, 1), and 0 while total is below 1.
    double progressFraction() const;

    // Success counts one more succeeded item (name and message are not used); failure counts
    // one more failed item and adds "<name>: <message>", the message defaulting to
    // "Archive verification failed.".
    void recordItemResult(bool succeeded, const std::string& name,
                          const std::optional<std::string>& message = std::nullopt);
    // Stores the fraction as given; the progress value caps it.
    void setItemFraction(double fraction) { itemFraction = fraction; }
};

inline constexpr const char* kVessaDefaultFailureMessage = "Archive verification failed.";

// The view model's forms, which do nothing while there is no task.
void recordItemResult(std::optional<VessaTask>& task, bool succeeded, const std::string& name,
                      const std::optional<std::string>& message = std::nullopt);
void setItemFraction(std::optional<VessaTask>& task, double fraction);

// Where a progress value came from: the run (a generation the view model raises for each run it
// starts) and the index of the item that reported it.
struct VessaProgressOrigin {
    std::uint64_t runGeneration = 0;
    std::int64_t itemIndex = 0;

    bool operator==(const VessaProgressOrigin&) const = default;
};

// Progress is delivered to the main thread after the fact, so a value can arrive once its item
// or its whole run has ended. It is applied only while `task` is running, in the run
// `currentRunGeneration`, the item it came from; returns whether it was applied.
bool applyItemFraction(std::optional<VessaTask>& task, double fraction, const VessaProgressOrigin& origin,
                       std::uint64_t currentRunGeneration);

}  // namespace kestrune
