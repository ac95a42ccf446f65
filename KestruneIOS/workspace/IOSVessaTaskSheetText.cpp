/*
 * Builds the wording and choices of the task sheet from a task's state, from the confirm step
 * through the running counter to the result. The functions only read the task and hold no state,
 * so the same task gives the same text. An empty optional or empty string means there is nothing
 * to show. The result functions lean on one another: the result line gives way to the failure line
 * when a restore had failures.
 */
#include "workspace/IOSVessaTaskSheetText.hpp"

#include <algorithm>

namespace kestrune {

// Shows the first kShortListLength entries and counts the rest. A list of exactly that length gets
// no extra row; one entry more gives "…and 1 more item(s)."
IOSVessaShortList IOSVessaTaskSheetText::shortList(const std::vector<std::string>& entries) {
    IOSVessaShortList list;
    const std::size_t shown = std::min(entries.size(), kShortListLength);
    list.rows.assign(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(shown));
    if (entries.size() > kShortListLength) {
        list.moreRow = "…and " + std::to_string(entries.size() - kShortListLength) + " more item(s).";
    }
    return list;
}

IOSVessaStartButton IOSVessaTaskSheetText::startButton(const IOSVessaTask& task, bool photosAccessAllowed,
                                                       bool hasOutputFolder) {
    // With no items there is nothing to start, so this comes before the permission and folder
    // questions.
    if (task.itemCount < 1) return IOSVessaStartButton::none;
    // Only an import into Photos depends on Photos access here; both packing kinds depend on the
    // output folder instead.
    if (task.kind == IOSVessaTaskKind::vessaToPhotos) {
        return photosAccessAllowed ? IOSVessaStartButton::start : IOSVessaStartButton::allowPhotosAccessAndStart;
    }
    return hasOutputFolder ? IOSVessaStartButton::start : IOSVessaStartButton::chooseOutputFolderAndStart;
}

std::string IOSVessaTaskSheetText::startButtonTitle(IOSVessaStartButton button) {
    switch (button) {
        case IOSVessaStartButton::none: return "";
        case IOSVessaStartButton::allowPhotosAccessAndStart: return "Allow Photos Access & Start";
        case IOSVessaStartButton::chooseOutputFolderAndStart: return "Choose Output Folder & Start";
        case IOSVessaStartButton::start: return "Start";
    }
    return "";
}

std::string IOSVessaTaskSheetText::title(IOSVessaTaskKind kind) {
    switch (kind) {
        case IOSVessaTaskKind::liveToVessa: return "Photos Live → .vessa";
        case IOSVessaTaskKind::vessaToPhotos: return "Folder .vessa → Photos";
        case IOSVessaTaskKind::pairToVessa: return "Photo + Video → .vessa";
    }
    return "";
}

std::string IOSVessaTaskSheetText::itemsText(const IOSVessaTask& task) {
    switch (task.kind) {
        case IOSVessaTaskKind::liveToVessa: return std::to_string(task.itemCount) + " Live Photo(s)";
        case IOSVessaTaskKind::vessaToPhotos: return std::to_string(task.itemCount) + " .vessa";
        case IOSVessaTaskKind::pairToVessa:
            // The scan is optional, and without one there are no counts to report.
            if (!task.pairScan) return "";
            return std::to_string(task.pairScan->mediaFileCount) + " media file(s) · " +
                   std::to_string(task.pairScan->pairs.size()) + " pair(s) ready · " +
                   std::to_string(task.pairScan->issues.size()) + " skipped";
    }
    return "";
}

std::optional<std::string> IOSVessaTaskSheetText::confirmFooter(const IOSVessaTask& task) {
    switch (task.kind) {
        case IOSVessaTaskKind::vessaToPhotos:
            return "Each imported photo and video is read back from Photos and checked against the archive's SHA-256.";
        case IOSVessaTaskKind::pairToVessa:
            // No scan gives no footer, while a scan that found no pairs says so. The two must stay
            // apart, and testing the optional first also keeps the next line from reading an
            // absent scan.
            if (!task.pairScan) return std::nullopt;
            if (task.pairScan->pairs.empty()) return "Batch pack found no valid Live Photo pairs.";
            return "Each matched Live Photo pair will be written as one verified .vessa archive.";
        case IOSVessaTaskKind::liveToVessa: return std::nullopt;
    }
    return std::nullopt;
}

// `current` counts finished items, so the one in progress is current + 1. With a total of 5,
// current 0 shows "1 / 5", and current 5 is held at "5 / 5" instead of "6 / 5".
std::string IOSVessaTaskSheetText::counterText(const IOSVessaTask& task) {
    return std::to_string(std::min(task.total, task.current + 1)) + " / " + std::to_string(task.total);
}

std::string IOSVessaTaskSheetText::tallyText(const IOSVessaTask& task) {
    return "Succeeded " + std::to_string(task.succeeded) + " · Failed " + std::to_string(task.failed) +
           " · Skipped " + std::to_string(task.skipped);
}

// Order decides the outcome: an error wins over a stop, and either wins over the failure count.
// Skipped items do not count as failures.
IOSVessaDoneOutcome IOSVessaTaskSheetText::doneOutcome(const IOSVessaTask& task) {
    if (task.error) return IOSVessaDoneOutcome::couldNotFinish;
    if (task.stopped) return IOSVessaDoneOutcome::stopped;
    return task.failed == 0 ? IOSVessaDoneOutcome::finished : IOSVessaDoneOutcome::finishedWithFailures;
}

std::string IOSVessaTaskSheetText::doneOutcomeTitle(IOSVessaDoneOutcome outcome) {
    switch (outcome) {
        case IOSVessaDoneOutcome::couldNotFinish: return "Could not finish";
        case IOSVessaDoneOutcome::stopped: return "Stopped";
        // Both finished outcomes share a title; the failures are told by the tally and the failure
        // line.
        case IOSVessaDoneOutcome::finished:
        case IOSVessaDoneOutcome::finishedWithFailures: return "Finished";
    }
    return "";
}

std::optional<std::string> IOSVessaTaskSheetText::failureLine(const IOSVessaTask& task) {
    if (task.failed < 1) return std::nullopt;
    // Each failed item added one line, after those of the preparation.
    const auto failed = static_cast<std::size_t>(task.failed);
    // Guards the unsigned subtraction below, which would wrap around if there were fewer lines
    // than failures.
    if (task.details.size() < failed) return std::nullopt;
    // Counting back from the end lands on the first failed item. With 5 lines and 2 failures the
    // index is 3, the lines before it belong to the preparation, and the text ends in "(and 1 more
    // under Details)".
    std::string line = task.details[task.details.size() - failed];
    if (failed > 1) line += " (and " + std::to_string(failed - 1) + " more under Details)";
    return line;
}

bool IOSVessaTaskSheetText::resultLineIsFailure(const IOSVessaTask& task) {
    // The restore's check would claim to cover the items that failed too.
    return task.kind == IOSVessaTaskKind::vessaToPhotos && task.total >= 1 && task.failed > 0;
}

// Returns nothing for a task without items. A restore with any failure shows the failure line; a
// pack with failures still names the folder as long as one archive succeeded, since those archives
// are there.
std::optional<std::string> IOSVessaTaskSheetText::resultLine(const IOSVessaTask& task,
                                                             const std::optional<std::string>& outputFolderName) {
    if (task.total < 1) return std::nullopt;
    if (resultLineIsFailure(task)) return failureLine(task);
    if (task.kind == IOSVessaTaskKind::vessaToPhotos) {
        if (task.succeeded < 1) return std::nullopt;
        return "Imported into Photos; photo and video SHA-256 match the archive.";
    }
    if (task.succeeded < 1) return std::nullopt;
    // Without a folder name there is no place to point to, so the line is left out.
    if (!outputFolderName) return std::nullopt;
    return "Saved to " + *outputFolderName;
}

// One file is named directly. Several are counted and joined by commas, so "a" and "b" give "2
// files were handed over during this task (a, b); …".
std::optional<std::string> IOSVessaTaskSheetText::heldFilesLine(const std::vector<std::string>& fileNames) {
    if (fileNames.empty()) return std::nullopt;
    if (fileNames.size() == 1) return fileNames.front() + " was handed over during this task; it opens when you close this.";
    std::string names;
    for (const auto& name : fileNames) names += (names.empty() ? "" : ", ") + name;
    return std::to_string(fileNames.size()) + " files were handed over during this task (" + names +
           "); they open when you close this.";
}

}  // namespace kestrune
