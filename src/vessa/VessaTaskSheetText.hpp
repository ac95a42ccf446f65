#pragma once

#include "vessa/VessaTask.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// The start button of a task waiting for confirmation.
enum class VessaStartButton {
    none,                        // nothing to start (no items)
    allowPhotosAccessAndStart,   // a restore without Photos access: ask first, then start
    chooseOutputFolderAndStart,  // a pack run without an output folder: choose one, then start
    start,
};

// A long list shown short: the first entries, then a line for the rest.
struct VessaShortList {
    std::vector<std::string> rows;
    // "…and <n> more item(s)." when entries were left out.
    std::optional<std::string> moreRow;

    bool operator==(const VessaShortList&) const = default;
};

// How a finished task ended, for the done stage's label and colour.
enum class VessaDoneOutcome {
    couldNotFinish,        // "Could not finish" (error set; wins over stopped)
    stopped,               // "Stopped"
    finished,              // "Finished", no failed item
    finishedWithFailures,  // "Finished", some items failed
};

// The texts and choices of the task sheet, decided here so that views only lay them out.
struct VessaTaskSheetText {
    static constexpr std::size_t kShortListLength = 10;

    static VessaShortList shortList(const std::vector<std::string>& entries);

    // By kind: a restore needs Photos access, a pack run an output folder; no button without items.
    static VessaStartButton startButton(const VessaTask& task, bool photosAccessAllowed, bool hasOutputFolder);
    static std::string startButtonTitle(VessaStartButton button);

    static std::string title(VessaTaskKind kind);
    // The confirm stage's "Items" value; empty for a pair task without a scan.
    static std::string itemsText(const VessaTask& task);
    // The confirm stage's footer, when the kind has one.
    static std::optional<std::string> confirmFooter(const VessaTask& task);
    // "min(total, current + 1) / total".
    static std::string counterText(const VessaTask& task);
    static std::string tallyText(const VessaTask& task);

    static VessaDoneOutcome doneOutcome(const VessaTask& task);
    static std::string doneOutcomeTitle(VessaDoneOutcome outcome);
    // The line under the tally: for a restore, the check when every item passed it, else the
    // failure's line; for a pack run, where the archives went when something succeeded ("Saved to
    // <folder>", nothing without a folder). Nothing when total is 0.
    static std::optional<std::string> resultLine(const VessaTask& task,
                                                 const std::optional<std::string>& outputFolderName);
    // Whether the result line is the failure's.
    static bool resultLineIsFailure(const VessaTask& task);
    // The run's first failed item's line in details, with the number of the others; nothing when
    // no item failed.
    static std::optional<std::string> failureLine(const VessaTask& task);
    // Files handed over while the task was busy, which open once it is closed; nothing without any.
    static std::optional<std::string> heldFilesLine(const std::vector<std::string>& fileNames);
};

}  // namespace kestrune
