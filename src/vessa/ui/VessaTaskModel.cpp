/*
 * Turns a stored copy of the task and its window's state into the texts, numbers and enums that
 * the QML sheet binds to. update() replaces that copy and emits one changed() for the lot, and the
 * getters work their answers out from it on each call, so they agree with one another between
 * updates. Without a task they answer with empty text, zero, false or None. Wording and the choice
 * of start button and outcome come from VessaTaskSheetText; this class mostly converts them to Qt
 * types.
 */
#include "vessa/ui/VessaTaskModel.hpp"

#include "vessa/VessaTaskSheetText.hpp"

#include <algorithm>
#include <cstdint>

namespace kestrune {

namespace {

// Reads the bytes as UTF-8, as fromStdString does.
QString toQString(const std::string& text) { return QString::fromStdString(text); }

QStringList toList(const std::vector<std::string>& texts) {
    QStringList list;
    list.reserve(static_cast<qsizetype>(texts.size()));
    for (const auto& text : texts) list.push_back(toQString(text));
    return list;
}

// Clamps rather than letting the cast wrap: 3,000,000,000 becomes 2,147,483,647, not a negative
// count.
int toInt(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

VessaTaskModel::VessaTaskModel(QObject* parent) : QObject(parent) {}

void VessaTaskModel::update(const std::optional<VessaTask>& task, const std::optional<std::string>& outputFolderName,
                               bool photosAccessAllowed, bool isRequestingAccess, bool hasLastOutputs,
                               const std::vector<std::string>& heldFileNames,
                               const std::optional<std::string>& lastError) {
    // Equal input emits nothing, so bindings are not evaluated again for no change. A new input
    // has to join both this comparison and the assignments below; left out of the comparison, a
    // change in it alone would never reach the sheet.
    if (task == task_ && outputFolderName == outputFolderName_ && photosAccessAllowed == photosAccessAllowed_ &&
        isRequestingAccess == isRequestingAccess_ && hasLastOutputs == hasLastOutputs_ &&
        heldFileNames == heldFileNames_ && lastError == lastError_) {
        return;
    }
    // The sheet opens when a task comes; a task replacing another keeps what it opened with.
    if (task && !task_) errorWhenTaskCame_ = lastError.value_or("");
    // The stored values are replaced only after the test above, which needs the old task_ to tell
    // a first task from a replacement.
    heldFileNames_ = heldFileNames;
    task_ = task;
    outputFolderName_ = outputFolderName;
    photosAccessAllowed_ = photosAccessAllowed;
    isRequestingAccess_ = isRequestingAccess;
    hasLastOutputs_ = hasLastOutputs;
    lastError_ = lastError;
    Q_EMIT changed();
}

VessaTaskModel::Kind VessaTaskModel::kind() const {
    if (!task_) return Kind::None;
    // There is no default case, so a compiler that checks enum switches can point out a kind added
    // later. The return after the switch covers a value outside the enum. The other switches here
    // follow the same pattern.
    switch (task_->kind) {
        case VessaTaskKind::liveToVessa: return Kind::LiveToVessa;
        case VessaTaskKind::vessaToPhotos: return Kind::VessaToPhotos;
        case VessaTaskKind::pairToVessa: return Kind::PairToVessa;
    }
    return Kind::None;
}

VessaTaskModel::Stage VessaTaskModel::stage() const {
    if (!task_) return Stage::None;
    switch (task_->stage) {
        case VessaTaskStage::preparing: return Stage::Preparing;
        case VessaTaskStage::confirm: return Stage::Confirm;
        case VessaTaskStage::running: return Stage::Running;
        case VessaTaskStage::done: return Stage::Done;
    }
    return Stage::None;
}

QString VessaTaskModel::title() const { return task_ ? toQString(VessaTaskSheetText::title(task_->kind)) : QString(); }
QString VessaTaskModel::sourceLabel() const { return task_ ? toQString(task_->sourceLabel) : QString(); }
int VessaTaskModel::itemCount() const { return task_ ? toInt(task_->itemCount) : 0; }
QString VessaTaskModel::phase() const { return task_ && task_->phase ? toQString(*task_->phase) : QString(); }
int VessaTaskModel::current() const { return task_ ? toInt(task_->current) : 0; }
int VessaTaskModel::total() const { return task_ ? toInt(task_->total) : 0; }
double VessaTaskModel::itemFraction() const { return task_ ? task_->itemFraction : 0; }
double VessaTaskModel::progress() const { return task_ ? task_->progressFraction() : 0; }
QString VessaTaskModel::currentName() const {
    return task_ && task_->currentName ? toQString(*task_->currentName) : QString();
}
int VessaTaskModel::succeeded() const { return task_ ? toInt(task_->succeeded) : 0; }
int VessaTaskModel::failed() const { return task_ ? toInt(task_->failed) : 0; }
int VessaTaskModel::skipped() const { return task_ ? toInt(task_->skipped) : 0; }
QStringList VessaTaskModel::details() const { return task_ ? toList(task_->details) : QStringList(); }
bool VessaTaskModel::stopped() const { return task_ && task_->stopped; }
bool VessaTaskModel::hasError() const { return task_ && task_->error.has_value(); }
QString VessaTaskModel::error() const { return task_ && task_->error ? toQString(*task_->error) : QString(); }

QString VessaTaskModel::itemsText() const {
    return task_ ? toQString(VessaTaskSheetText::itemsText(*task_)) : QString();
}

QString VessaTaskModel::confirmFooter() const {
    if (!task_) return {};
    const auto footer = VessaTaskSheetText::confirmFooter(*task_);
    return footer ? toQString(*footer) : QString();
}

QString VessaTaskModel::outputText() const {
    if (!task_) return {};
    // A restore goes into the Photos library, so its output reads "Photos" even when an output
    // folder is set.
    if (task_->kind == VessaTaskKind::vessaToPhotos) return QStringLiteral("Photos");
    return outputFolderName_ ? toQString(*outputFolderName_) : QStringLiteral("Not chosen yet");
}

// True when the last error differs in text from the one present when the task came. If "A" was
// showing then, "A" gives false and a later "B" gives true; if nothing was showing, the stored
// text is empty and any non-empty error counts.
bool VessaTaskModel::repeatsLastError() const {
    return task_ && lastError_ && *lastError_ != errorWhenTaskCame_;
}

bool VessaTaskModel::canChangeOutput() const { return task_ && task_->kind != VessaTaskKind::vessaToPhotos; }

VessaTaskModel::StartButton VessaTaskModel::startButton() const {
    if (!task_) return StartButton::None;
    // The choice depends on the task, Photos access and whether a folder name is known. The title
    // and enabled getters ask with the same three values, so the three answers describe one
    // button.
    switch (VessaTaskSheetText::startButton(*task_, photosAccessAllowed_, outputFolderName_.has_value())) {
        case VessaStartButton::none: return StartButton::None;
        case VessaStartButton::allowPhotosAccessAndStart: return StartButton::AllowPhotosAccessAndStart;
        case VessaStartButton::chooseOutputFolderAndStart: return StartButton::ChooseOutputFolderAndStart;
        case VessaStartButton::start: return StartButton::Start;
    }
    return StartButton::None;
}

QString VessaTaskModel::startButtonTitle() const {
    if (!task_) return {};
    return toQString(VessaTaskSheetText::startButtonTitle(
        VessaTaskSheetText::startButton(*task_, photosAccessAllowed_, outputFolderName_.has_value())));
}

bool VessaTaskModel::startButtonEnabled() const {
    if (!task_) return false;
    const auto button = VessaTaskSheetText::startButton(*task_, photosAccessAllowed_, outputFolderName_.has_value());
    if (button == VessaStartButton::none) return false;
    // A pending access request disables only the button that would ask for access again; the other
    // buttons stay enabled.
    return button != VessaStartButton::allowPhotosAccessAndStart || !isRequestingAccess_;
}

// Guards the getters below that read task_->pairScan: true means both the task and its scan exist.
bool VessaTaskModel::hasPairScan() const { return task_ && task_->pairScan.has_value(); }

QString VessaTaskModel::matchedPairsTitle() const {
    if (!hasPairScan()) return {};
    return QStringLiteral("Matched pairs (%1)").arg(task_->pairScan->pairs.size());
}

QStringList VessaTaskModel::matchedPairs() const {
    QStringList rows;
    if (!hasPairScan()) return rows;
    for (const auto& pair : task_->pairScan->pairs) {
        // Shows file names without their folders, so pairs from different folders can read alike.
        rows.push_back(toQString(pair.photoURL.filename().string() + " + " + pair.videoURL.filename().string()));
    }
    return rows;
}

QString VessaTaskModel::issuesTitle() const {
    if (!hasPairScan()) return {};
    // Counts the full list, while issueRows may show a shortened one.
    return QStringLiteral("Unmatched / ambiguous (%1)").arg(task_->pairScan->issues.size());
}

QStringList VessaTaskModel::issueRows() const {
    if (!hasPairScan()) return {};
    return toList(VessaTaskSheetText::shortList(task_->pairScan->issues).rows);
}

QString VessaTaskModel::issuesMoreRow() const {
    if (!hasPairScan()) return {};
    // Comes from the same shortList call on the same issues as issueRows, so the closing row fits
    // the rows shown; it is empty when the list needs none.
    const auto more = VessaTaskSheetText::shortList(task_->pairScan->issues).moreRow;
    return more ? toQString(*more) : QString();
}

bool VessaTaskModel::showsSkippedSection() const {
    // A task with a pair scan shows its issues instead, even when the scan found none, so the two
    // sections never appear together.
    return task_ && !task_->pairScan && !task_->details.empty();
}

QString VessaTaskModel::skippedTitle() const {
    if (!task_) return {};
    return QStringLiteral("Skipped (%1)").arg(task_->details.size());
}

QString VessaTaskModel::counterText() const {
    return task_ ? toQString(VessaTaskSheetText::counterText(*task_)) : QString();
}

QString VessaTaskModel::tallyText() const {
    return task_ ? toQString(VessaTaskSheetText::tallyText(*task_)) : QString();
}

VessaTaskModel::Outcome VessaTaskModel::doneOutcome() const {
    if (!task_) return Outcome::None;
    // doneTone and doneSymbol build on this result, so a new outcome needs a case in each of them
    // too.
    switch (VessaTaskSheetText::doneOutcome(*task_)) {
        case VessaDoneOutcome::couldNotFinish: return Outcome::CouldNotFinish;
        case VessaDoneOutcome::stopped: return Outcome::Stopped;
        case VessaDoneOutcome::finished: return Outcome::Finished;
        case VessaDoneOutcome::finishedWithFailures: return Outcome::FinishedWithFailures;
    }
    return Outcome::None;
}

QString VessaTaskModel::doneOutcomeTitle() const {
    if (!task_) return {};
    return toQString(VessaTaskSheetText::doneOutcomeTitle(VessaTaskSheetText::doneOutcome(*task_)));
}

VessaTaskModel::Tone VessaTaskModel::doneTone() const {
    switch (doneOutcome()) {
        case Outcome::None: return Tone::None;
        case Outcome::Finished: return Tone::Success;
        // A stopped run shares the partial tone with one that had failures, but doneSymbol gives
        // them different pictures.
        case Outcome::Stopped:
        case Outcome::FinishedWithFailures: return Tone::Partial;
        case Outcome::CouldNotFinish: return Tone::Failure;
    }
    return Tone::None;
}

QString VessaTaskModel::doneSymbol() const {
    switch (doneOutcome()) {
        case Outcome::None: return {};
        case Outcome::Finished: return QStringLiteral("vessa-verified.svg");
        case Outcome::Stopped: return QStringLiteral("vessa-stopped.svg");
        // Failures share the warning picture with a run that could not finish; only the tone tells
        // these two apart.
        case Outcome::FinishedWithFailures:
        case Outcome::CouldNotFinish: return QStringLiteral("vessa-warning.svg");
    }
    return {};
}

// A task whose total is 0 has nothing to tally, so the line is hidden.
bool VessaTaskModel::showsDoneTally() const { return task_ && task_->total >= 1; }

QString VessaTaskModel::resultLine() const {
    if (!task_) return {};
    // The folder name is passed along for the wording; no line at all becomes empty text.
    const auto line = VessaTaskSheetText::resultLine(*task_, outputFolderName_);
    return line ? toQString(*line) : QString();
}

bool VessaTaskModel::resultLineIsFailure() const {
    return task_ && VessaTaskSheetText::resultLineIsFailure(*task_);
}

QString VessaTaskModel::detailsTitle() const {
    if (!task_) return {};
    return QStringLiteral("Details (%1)").arg(task_->details.size());
}

QStringList VessaTaskModel::detailRows() const {
    // Shortened by the same helper as the issues; detailsMoreRow supplies its closing row, and
    // detailsTitle still counts every detail.
    return task_ ? toList(VessaTaskSheetText::shortList(task_->details).rows) : QStringList();
}

QString VessaTaskModel::detailsMoreRow() const {
    if (!task_) return {};
    const auto more = VessaTaskSheetText::shortList(task_->details).moreRow;
    return more ? toQString(*more) : QString();
}

bool VessaTaskModel::canShareOutputs() const {
    // hasLastOutputs_ describes the window, not this task, so the kind is checked too: archives
    // left from an earlier pack are not offered on a restore.
    return task_ && task_->kind != VessaTaskKind::vessaToPhotos && hasLastOutputs_;
}

QString VessaTaskModel::heldFilesLine() const {
    if (!task_) return {};
    // Held files are mentioned only while a task is present; an absent line becomes empty text.
    return toQString(VessaTaskSheetText::heldFilesLine(heldFileNames_).value_or(""));
}

}  // namespace kestrune

#include "moc_VessaTaskModel.cpp"
