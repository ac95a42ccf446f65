/*
 * Turns a VessaTask into the strings and choices its sheet shows: the title, the items line and
 * footer before the start, the counter and tally, and the outcome with its result line at the end.
 * The functions are static and keep no state, so a view can ask again after a change of the task.
 * The result texts depend on each other: resultLineIsFailure decides whether resultLine hands over
 * to failureLine, which in turn relies on the order of task.details.
 */
#include "vessa/VessaTaskSheetText.hpp"

#include <algorithm>

namespace kestrune {

// Shows at most kShortListLength rows, which is 10. With 12 entries the result has 10 rows and
// "…and 2 more item(s)."; with exactly 10, every entry is a row and moreRow stays unset.
VessaShortList VessaTaskSheetText::shortList(const std::vector<std::string>& entries) {
    VessaShortList list;
    const std::size_t shown = std::min(entries.size(), kShortListLength);
    list.rows.assign(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(shown));
    if (entries.size() > kShortListLength) {
        list.moreRow = "…and " + std::to_string(entries.size() - kShortListLength) + " more item(s).";
    }
    return list;
}

VessaStartButton VessaTaskSheetText::startButton(const VessaTask& task, bool photosAccessAllowed,
                                                       bool hasOutputFolder) {
    // Tested before the kind, so a task without items offers neither the access request nor the
    // folder choice.
    if (task.itemCount < 1) return VessaStartButton::none;
    if (task.kind == VessaTaskKind::vessaToPhotos) {
        return photosAccessAllowed ? VessaStartButton::start : VessaStartButton::allowPhotosAccessAndStart;
    }
    return hasOutputFolder ? VessaStartButton::start : VessaStartButton::chooseOutputFolderAndStart;
}

std::string VessaTaskSheetText::startButtonTitle(VessaStartButton button) {
    switch (button) {
        case VessaStartButton::none: return "";
        case VessaStartButton::allowPhotosAccessAndStart: return "Allow Photos Access & Start";
        case VessaStartButton::chooseOutputFolderAndStart: return "Choose Output Folder & Start";
        case VessaStartButton::start: return "Start";
    }
    // Reached only by a value outside the enumerators. Leaving out a default case lets compilers
    // warn when a new enumerator is not handled.
    return "";
}

std::string VessaTaskSheetText::title(VessaTaskKind kind) {
    switch (kind) {
        case VessaTaskKind::liveToVessa: return "Photos Live → .vessa";
        case VessaTaskKind::vessaToPhotos: return "Folder .vessa → Photos";
        case VessaTaskKind::pairToVessa: return "Photo + Video → .vessa";
    }
    return "";
}

std::string VessaTaskSheetText::itemsText(const VessaTask& task) {
    switch (task.kind) {
        case VessaTaskKind::liveToVessa: return std::to_string(task.itemCount) + " Live Photo(s)";
        case VessaTaskKind::vessaToPhotos: return std::to_string(task.itemCount) + " .vessa";
        case VessaTaskKind::pairToVessa:
            if (!task.pairScan) return "";
            return std::to_string(task.pairScan->mediaFileCount) + " media file(s) · " +
                   std::to_string(task.pairScan->pairs.size()) + " pair(s) ready · " +
                   std::to_string(task.pairScan->issues.size()) + " skipped";
    }
    return "";
}

std::optional<std::string> VessaTaskSheetText::confirmFooter(const VessaTask& task) {
    switch (task.kind) {
        case VessaTaskKind::vessaToPhotos:
            return "Each imported photo and video is read back from Photos and checked against the archive's SHA-256.";
        case VessaTaskKind::pairToVessa:
            if (!task.pairScan) return std::nullopt;
            // A scan without pairs still gets a footer, since its itemCount is 0 and the sheet
            // then has no start button.
            if (task.pairScan->pairs.empty()) return "Batch pack found no valid Live Photo pairs.";
            return "Each matched Live Photo pair will be written as one verified .vessa archive.";
        case VessaTaskKind::liveToVessa: return std::nullopt;
    }
    return std::nullopt;
}

std::string VessaTaskSheetText::counterText(const VessaTask& task) {
    // The cap keeps the counter from passing the end: with total 5, current 0 gives "1 / 5", and
    // both 4 and 5 give "5 / 5". With total 0 it reads "0 / 0".
    return std::to_string(std::min(task.total, task.current + 1)) + " / " + std::to_string(task.total);
}

std::string VessaTaskSheetText::tallyText(const VessaTask& task) {
    return "Succeeded " + std::to_string(task.succeeded) + " · Failed " + std::to_string(task.failed) +
           " · Skipped " + std::to_string(task.skipped);
}

VessaDoneOutcome VessaTaskSheetText::doneOutcome(const VessaTask& task) {
    if (task.error) return VessaDoneOutcome::couldNotFinish;
    // A stopped run counts as stopped even when items failed before the stop.
    if (task.stopped) return VessaDoneOutcome::stopped;
    return task.failed == 0 ? VessaDoneOutcome::finished : VessaDoneOutcome::finishedWithFailures;
}

std::string VessaTaskSheetText::doneOutcomeTitle(VessaDoneOutcome outcome) {
    switch (outcome) {
        case VessaDoneOutcome::couldNotFinish: return "Could not finish";
        case VessaDoneOutcome::stopped: return "Stopped";
        case VessaDoneOutcome::finished:
        case VessaDoneOutcome::finishedWithFailures: return "Finished";
    }
    return "";
}

std::optional<std::string> VessaTaskSheetText::failureLine(const VessaTask& task) {
    if (task.failed < 1) return std::nullopt;
    // Each failed item added one line, after those of the preparation.
    const auto failed = static_cast<std::size_t>(task.failed);
    // With fewer lines than failures the subtraction below would wrap around, as both sides are
    // unsigned.
    if (task.details.size() < failed) return std::nullopt;
    // With 5 details of which the last 3 belong to failed items, this takes index 2, the first of
    // those 3, and the suffix reads "(and 2 more under Details)".
    std::string line = task.details[task.details.size() - failed];
    if (failed > 1) line += " (and " + std::to_string(failed - 1) + " more under Details)";
    return line;
}

bool VessaTaskSheetText::resultLineIsFailure(const VessaTask& task) {
    // The restore's check would claim to cover the items that failed too.
    return task.kind == VessaTaskKind::vessaToPhotos && task.total >= 1 && task.failed > 0;
}

std::optional<std::string> VessaTaskSheetText::resultLine(const VessaTask& task,
                                                             const std::optional<std::string>& outputFolderName) {
    if (task.total < 1) return std::nullopt;
    // Has to come before the success texts: a restore with 4 imported items and 1 failed shows the
    // failed item's line, not the SHA-256 sentence.
    if (resultLineIsFailure(task)) return failureLine(task);
    if (task.kind == VessaTaskKind::vessaToPhotos) {
        if (task.succeeded < 1) return std::nullopt;
        return "Imported into Photos; photo and video SHA-256 match the archive.";
    }
    // A pack run with failures gets here too, so the folder is still named when at least one
    // archive was written.
    if (task.succeeded < 1) return std::nullopt;
    if (!outputFolderName) return std::nullopt;
    return "Saved to " + *outputFolderName;
}

std::optional<std::string> VessaTaskSheetText::heldFilesLine(const std::vector<std::string>& fileNames) {
    if (fileNames.empty()) return std::nullopt;
    if (fileNames.size() == 1) return fileNames.front() + " was handed over during this task; it opens when you close this.";
    std::string names;
    for (const auto& name : fileNames) names += (names.empty() ? "" : ", ") + name;
    return std::to_string(fileNames.size()) + " files were handed over during this task (" + names +
           "); they open when you close this.";
}

}  // namespace kestrune
