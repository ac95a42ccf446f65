/*
 * Holds a snapshot of the current task and its surroundings, and derives from it what the task
 * sheet shows. Data enters through update alone, which stores the values and emits one changed
 * signal; the getters compute their answers from the snapshot on every call and cache nothing.
 * With no task they return None, zero, false or empty text, so the sheet can read them at any
 * time. Wording and rules shared between getters come from IOSVessaTaskSheetText, and the switches
 * translate the core enums into those of this model.
 */
#include "workspace/ui/IOSVessaTaskModel.hpp"

#include "workspace/IOSVessaTaskSheetText.hpp"

#include <algorithm>
#include <cstdint>

namespace kestrune {

namespace {

QString toQString(const std::string& text) { return QString::fromStdString(text); }

QStringList toList(const std::vector<std::string>& texts) {
    QStringList list;
    list.reserve(static_cast<qsizetype>(texts.size()));
    for (const auto& text : texts) list.push_back(toQString(text));
    return list;
}

// Clamps instead of wrapping: 3000000000 becomes 2147483647, where a plain cast to a 32-bit int
// would typically give -1294967296. The explicit template argument is needed because the limits
// are not of the same type as the value.
int toInt(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

IOSVessaTaskModel::IOSVessaTaskModel(QObject* parent) : QObject(parent) {}

void IOSVessaTaskModel::update(const std::optional<IOSVessaTask>& task, const std::optional<std::string>& outputFolderName,
                               bool photosAccessAllowed, bool isRequestingAccess, bool hasLastOutputs,
                               const std::vector<std::string>& heldFileNames,
                               const std::optional<std::string>& lastError) {
    // An identical snapshot emits nothing, so update can be called often without refreshing the
    // sheet. A new parameter must be added to this comparison as well, or a change in it alone is
    // dropped.
    if (task == task_ && outputFolderName == outputFolderName_ && photosAccessAllowed == photosAccessAllowed_ &&
        isRequestingAccess == isRequestingAccess_ && hasLastOutputs == hasLastOutputs_ &&
        heldFileNames == heldFileNames_ && lastError == lastError_) {
        return;
    }
    // The sheet opens when a task comes; a task replacing another keeps what it opened with.
    if (task && !task_) errorWhenTaskCame_ = lastError.value_or("");
    heldFileNames_ = heldFileNames;
    // Must come after the check above, which compares the incoming task with the previous task_ to
    // see whether a task has just arrived.
    task_ = task;
    outputFolderName_ = outputFolderName;
    photosAccessAllowed_ = photosAccessAllowed;
    isRequestingAccess_ = isRequestingAccess;
    hasLastOutputs_ = hasLastOutputs;
    lastError_ = lastError;
    // Emitted after the last field is stored, so listeners never read a mix of old and new values.
    Q_EMIT changed();
}

IOSVessaTaskModel::Kind IOSVessaTaskModel::kind() const {
    if (!task_) return Kind::None;
    switch (task_->kind) {
        case IOSVessaTaskKind::liveToVessa: return Kind::LiveToVessa;
        case IOSVessaTaskKind::vessaToPhotos: return Kind::VessaToPhotos;
        case IOSVessaTaskKind::pairToVessa: return Kind::PairToVessa;
    }
    // Reached when the stored value matches no enumerator; the other enum translations end in the
    // same kind of fallback.
    return Kind::None;
}

IOSVessaTaskModel::Stage IOSVessaTaskModel::stage() const {
    if (!task_) return Stage::None;
    switch (task_->stage) {
        case IOSVessaTaskStage::preparing: return Stage::Preparing;
        case IOSVessaTaskStage::confirm: return Stage::Confirm;
        case IOSVessaTaskStage::running: return Stage::Running;
        case IOSVessaTaskStage::done: return Stage::Done;
    }
    return Stage::None;
}

QString IOSVessaTaskModel::title() const { return task_ ? toQString(IOSVessaTaskSheetText::title(task_->kind)) : QString(); }
QString IOSVessaTaskModel::sourceLabel() const { return task_ ? toQString(task_->sourceLabel) : QString(); }
// The counters are 64-bit in the task and int here, hence toInt in each of these getters.
int IOSVessaTaskModel::itemCount() const { return task_ ? toInt(task_->itemCount) : 0; }
QString IOSVessaTaskModel::phase() const { return task_ && task_->phase ? toQString(*task_->phase) : QString(); }
int IOSVessaTaskModel::current() const { return task_ ? toInt(task_->current) : 0; }
int IOSVessaTaskModel::total() const { return task_ ? toInt(task_->total) : 0; }
double IOSVessaTaskModel::itemFraction() const { return task_ ? task_->itemFraction : 0; }
double IOSVessaTaskModel::progress() const { return task_ ? task_->progressFraction() : 0; }
QString IOSVessaTaskModel::currentName() const {
    return task_ && task_->currentName ? toQString(*task_->currentName) : QString();
}
int IOSVessaTaskModel::succeeded() const { return task_ ? toInt(task_->succeeded) : 0; }
int IOSVessaTaskModel::failed() const { return task_ ? toInt(task_->failed) : 0; }
int IOSVessaTaskModel::skipped() const { return task_ ? toInt(task_->skipped) : 0; }
QStringList IOSVessaTaskModel::details() const { return task_ ? toList(task_->details) : QStringList(); }
bool IOSVessaTaskModel::stopped() const { return task_ && task_->stopped; }
// Tells a task without an error from one whose error message is empty; error() returns empty text
// for both.
bool IOSVessaTaskModel::hasError() const { return task_ && task_->error.has_value(); }
QString IOSVessaTaskModel::error() const { return task_ && task_->error ? toQString(*task_->error) : QString(); }

QString IOSVessaTaskModel::itemsText() const {
    return task_ ? toQString(IOSVessaTaskSheetText::itemsText(*task_)) : QString();
}

QString IOSVessaTaskModel::confirmFooter() const {
    if (!task_) return {};
    const auto footer = IOSVessaTaskSheetText::confirmFooter(*task_);
    return footer ? toQString(*footer) : QString();
}

QString IOSVessaTaskModel::outputText() const {
    if (!task_) return {};
    // Tasks that write to Photos ignore the output folder, even when one has been chosen.
    if (task_->kind == IOSVessaTaskKind::vessaToPhotos) return QStringLiteral("Photos");
    return outputFolderName_ ? toQString(*outputFolderName_) : QStringLiteral("Not chosen yet");
}

// True when the current last error differs from the one present as the task arrived. If "A" was
// there at the start, "A" gives false and a later "B" gives true. A start without an error is
// stored as empty text, so a first error "A" also gives true.
bool IOSVessaTaskModel::repeatsLastError() const {
    return task_ && lastError_ && *lastError_ != errorWhenTaskCame_;
}

bool IOSVessaTaskModel::canChangeOutput() const { return task_ && task_->kind != IOSVessaTaskKind::vessaToPhotos; }

IOSVessaTaskModel::StartButton IOSVessaTaskModel::startButton() const {
    if (!task_) return StartButton::None;
    // The button depends on the task, the photo access and whether a folder name exists.
    // startButtonTitle and startButtonEnabled pass the same three inputs, so kind, title and
    // enabled state belong to one button; change them together.
    switch (IOSVessaTaskSheetText::startButton(*task_, photosAccessAllowed_, outputFolderName_.has_value())) {
        case IOSVessaStartButton::none: return StartButton::None;
        case IOSVessaStartButton::allowPhotosAccessAndStart: return StartButton::AllowPhotosAccessAndStart;
        case IOSVessaStartButton::chooseOutputFolderAndStart: return StartButton::ChooseOutputFolderAndStart;
        case IOSVessaStartButton::start: return StartButton::Start;
    }
    return StartButton::None;
}

QString IOSVessaTaskModel::startButtonTitle() const {
    if (!task_) return {};
    return toQString(IOSVessaTaskSheetText::startButtonTitle(
        IOSVessaTaskSheetText::startButton(*task_, photosAccessAllowed_, outputFolderName_.has_value())));
}

bool IOSVessaTaskModel::startButtonEnabled() const {
    if (!task_) return false;
    const auto button = IOSVessaTaskSheetText::startButton(*task_, photosAccessAllowed_, outputFolderName_.has_value());
    if (button == IOSVessaStartButton::none) return false;
    // A pending access request disables just the button that would ask for access again. A plain
    // start button stays enabled while isRequestingAccess_ is true.
    return button != IOSVessaStartButton::allowPhotosAccessAndStart || !isRequestingAccess_;
}

// Guards the getters below that dereference pairScan; it also covers the case of no task.
bool IOSVessaTaskModel::hasPairScan() const { return task_ && task_->pairScan.has_value(); }

QString IOSVessaTaskModel::matchedPairsTitle() const {
    if (!hasPairScan()) return {};
    return QStringLiteral("Matched pairs (%1)").arg(task_->pairScan->pairs.size());
}

QStringList IOSVessaTaskModel::matchedPairs() const {
    QStringList rows;
    if (!hasPairScan()) return rows;
    for (const auto& pair : task_->pairScan->pairs) {
        // Shows file names without folders: /a/IMG_1.HEIC and /a/IMG_1.MOV become "IMG_1.HEIC +
        // IMG_1.MOV". Pairs from different folders can therefore give equal rows.
        rows.push_back(toQString(pair.photoURL.filename().string() + " + " + pair.videoURL.filename().string()));
    }
    return rows;
}

QString IOSVessaTaskModel::issuesTitle() const {
    if (!hasPairScan()) return {};
    // Counts the full list of issues, while issueRows shows what shortList keeps, so the number
    // can exceed the visible rows.
    return QStringLiteral("Unmatched / ambiguous (%1)").arg(task_->pairScan->issues.size());
}

QStringList IOSVessaTaskModel::issueRows() const {
    if (!hasPairScan()) return {};
    // issuesMoreRow runs shortList on the same issues, so the visible rows and the closing row
    // describe the same cut.
    return toList(IOSVessaTaskSheetText::shortList(task_->pairScan->issues).rows);
}

QString IOSVessaTaskModel::issuesMoreRow() const {
    if (!hasPairScan()) return {};
    const auto more = IOSVessaTaskSheetText::shortList(task_->pairScan->issues).moreRow;
    return more ? toQString(*more) : QString();
}

bool IOSVessaTaskModel::showsSkippedSection() const {
    // A pair scan reports through its pairs and issues instead, so its details do not open this
    // section.
    return task_ && !task_->pairScan && !task_->details.empty();
}

QString IOSVessaTaskModel::skippedTitle() const {
    if (!task_) return {};
    // The number is the count of detail lines, not the task's skipped counter.
    return QStringLiteral("Skipped (%1)").arg(task_->details.size());
}

QString IOSVessaTaskModel::counterText() const {
    return task_ ? toQString(IOSVessaTaskSheetText::counterText(*task_)) : QString();
}

QString IOSVessaTaskModel::tallyText() const {
    return task_ ? toQString(IOSVessaTaskSheetText::tallyText(*task_)) : QString();
}

// The task's stage is not checked here, so a task in an earlier stage is evaluated too. Read
// stage() first to know whether the outcome is final.
IOSVessaTaskModel::Outcome IOSVessaTaskModel::doneOutcome() const {
    if (!task_) return Outcome::None;
    switch (IOSVessaTaskSheetText::doneOutcome(*task_)) {
        case IOSVessaDoneOutcome::couldNotFinish: return Outcome::CouldNotFinish;
        case IOSVessaDoneOutcome::stopped: return Outcome::Stopped;
        case IOSVessaDoneOutcome::finished: return Outcome::Finished;
        case IOSVessaDoneOutcome::finishedWithFailures: return Outcome::FinishedWithFailures;
    }
    return Outcome::None;
}

QString IOSVessaTaskModel::doneOutcomeTitle() const {
    if (!task_) return {};
    return toQString(IOSVessaTaskSheetText::doneOutcomeTitle(IOSVessaTaskSheetText::doneOutcome(*task_)));
}

// Built on doneOutcome, as doneSymbol is, but grouped differently: FinishedWithFailures shares the
// Partial tone with Stopped, yet shares the warning symbol with CouldNotFinish.
IOSVessaTaskModel::Tone IOSVessaTaskModel::doneTone() const {
    switch (doneOutcome()) {
        case Outcome::None: return Tone::None;
        case Outcome::Finished: return Tone::Success;
        case Outcome::Stopped:
        case Outcome::FinishedWithFailures: return Tone::Partial;
        case Outcome::CouldNotFinish: return Tone::Failure;
    }
    return Tone::None;
}

QString IOSVessaTaskModel::doneSymbol() const {
    switch (doneOutcome()) {
        case Outcome::None: return {};
        case Outcome::Finished: return QStringLiteral("vessa-verified.svg");
        case Outcome::Stopped: return QStringLiteral("vessa-stopped.svg");
        case Outcome::FinishedWithFailures:
        case Outcome::CouldNotFinish: return QStringLiteral("vessa-warning.svg");
    }
    return {};
}

// A task that ended before it had a total, with total still 0, shows no tally.
bool IOSVessaTaskModel::showsDoneTally() const { return task_ && task_->total >= 1; }

QString IOSVessaTaskModel::resultLine() const {
    if (!task_) return {};
    // The folder name is passed as an optional, so the text code can tell that none is chosen.
    const auto line = IOSVessaTaskSheetText::resultLine(*task_, outputFolderName_);
    return line ? toQString(*line) : QString();
}

bool IOSVessaTaskModel::resultLineIsFailure() const {
    return task_ && IOSVessaTaskSheetText::resultLineIsFailure(*task_);
}

QString IOSVessaTaskModel::detailsTitle() const {
    if (!task_) return {};
    // Again the full count; detailRows and detailsMoreRow show the shortened list.
    return QStringLiteral("Details (%1)").arg(task_->details.size());
}

QStringList IOSVessaTaskModel::detailRows() const {
    return task_ ? toList(IOSVessaTaskSheetText::shortList(task_->details).rows) : QStringList();
}

QString IOSVessaTaskModel::detailsMoreRow() const {
    if (!task_) return {};
    const auto more = IOSVessaTaskSheetText::shortList(task_->details).moreRow;
    return more ? toQString(*more) : QString();
}

bool IOSVessaTaskModel::canShareOutputs() const {
    // hasLastOutputs_ comes from the caller of update, not from the task. Tasks that save to
    // Photos offer no sharing even when it is true.
    return task_ && task_->kind != IOSVessaTaskKind::vessaToPhotos && hasLastOutputs_;
}

QString IOSVessaTaskModel::heldFilesLine() const {
    if (!task_) return {};
    // The held names are kept separately from the task, but the line appears just while a task
    // exists. No line and an empty line look the same to the sheet.
    return toQString(IOSVessaTaskSheetText::heldFilesLine(heldFileNames_).value_or(""));
}

}  // namespace kestrune
