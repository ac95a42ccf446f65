#pragma once

// moc cannot parse the standard library's <compare>, which the core's headers reach.
#ifndef Q_MOC_RUN
#include "vessa/VessaTask.hpp"
#endif

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// The archive tab's task as the task sheet reads it: the task's fields and every text and choice
// the sheet shows, decided here. Owned by the view model, which hands it the task, the output
// folder's name, the Photos access state and its error after each change; `changed` then fires
// once. Without a task `present` is false and every other value is empty, 0 or None.
class VessaTaskModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The view model's task")
    // Several of the enums below share a key (None), so views name the enum as well.
    Q_CLASSINFO("RegisterEnumClassesUnscoped", "false")

public:
    // None: no task (for the start button, also nothing to start).
    enum class Kind { None, LiveToVessa, VessaToPhotos, PairToVessa };
    Q_ENUM(Kind)
    enum class Stage { None, Preparing, Confirm, Running, Done };
    Q_ENUM(Stage)
    enum class StartButton { None, AllowPhotosAccessAndStart, ChooseOutputFolderAndStart, Start };
    Q_ENUM(StartButton)
    enum class Outcome { None, CouldNotFinish, Stopped, Finished, FinishedWithFailures };
    Q_ENUM(Outcome)
    // How the outcome reads at a glance; the view gives each tone its colour.
    enum class Tone { None, Success, Partial, Failure };
    Q_ENUM(Tone)

    Q_PROPERTY(bool present READ present NOTIFY changed)
    Q_PROPERTY(Kind kind READ kind NOTIFY changed)
    Q_PROPERTY(Stage stage READ stage NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString sourceLabel READ sourceLabel NOTIFY changed)
    Q_PROPERTY(int itemCount READ itemCount NOTIFY changed)
    Q_PROPERTY(QString phase READ phase NOTIFY changed)
    Q_PROPERTY(int current READ current NOTIFY changed)
    Q_PROPERTY(int total READ total NOTIFY changed)
    Q_PROPERTY(double itemFraction READ itemFraction NOTIFY changed)
    // The bar's value: min((current + itemFraction) / total, 1), 0 while total is below 1.
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString currentName READ currentName NOTIFY changed)
    Q_PROPERTY(int succeeded READ succeeded NOTIFY changed)
    Q_PROPERTY(int failed READ failed NOTIFY changed)
    Q_PROPERTY(int skipped READ skipped NOTIFY changed)
    Q_PROPERTY(QStringList details READ details NOTIFY changed)
    Q_PROPERTY(bool stopped READ stopped NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)

    // Confirm stage.
    Q_PROPERTY(QString itemsText READ itemsText NOTIFY changed)
    // Empty when the kind has no footer.
    Q_PROPERTY(QString confirmFooter READ confirmFooter NOTIFY changed)
    // Restores go to "Photos"; pack runs show the folder's name or "Not chosen yet".
    Q_PROPERTY(QString outputText READ outputText NOTIFY changed)
    // The window's error banner lies under the sheet, so the sheet repeats the view model's error,
    // unless it is the one that was there when the task came.
    Q_PROPERTY(bool repeatsLastError READ repeatsLastError NOTIFY changed)
    // Pack runs offer "Change" beside the output.
    Q_PROPERTY(bool canChangeOutput READ canChangeOutput NOTIFY changed)
    Q_PROPERTY(StartButton startButton READ startButton NOTIFY changed)
    Q_PROPERTY(QString startButtonTitle READ startButtonTitle NOTIFY changed)
    // False while a Photos access request is pending for "Allow Photos Access & Start".
    Q_PROPERTY(bool startButtonEnabled READ startButtonEnabled NOTIFY changed)
    Q_PROPERTY(bool hasPairScan READ hasPairScan NOTIFY changed)
    // "Matched pairs (n)", and one "<photo> + <video>" row per pair (the list is not shortened).
    Q_PROPERTY(QString matchedPairsTitle READ matchedPairsTitle NOTIFY changed)
    Q_PROPERTY(QStringList matchedPairs READ matchedPairs NOTIFY changed)
    // "Unmatched / ambiguous (n)", the first ten issues and "…and n more item(s)." (or empty).
    Q_PROPERTY(QString issuesTitle READ issuesTitle NOTIFY changed)
    Q_PROPERTY(QStringList issueRows READ issueRows NOTIFY changed)
    Q_PROPERTY(QString issuesMoreRow READ issuesMoreRow NOTIFY changed)
    // Without a pair scan, the details found while preparing: "Skipped (n)".
    Q_PROPERTY(bool showsSkippedSection READ showsSkippedSection NOTIFY changed)
    Q_PROPERTY(QString skippedTitle READ skippedTitle NOTIFY changed)

    // Running stage.
    Q_PROPERTY(QString counterText READ counterText NOTIFY changed)
    Q_PROPERTY(QString tallyText READ tallyText NOTIFY changed)

    // Done stage.
    Q_PROPERTY(Outcome doneOutcome READ doneOutcome NOTIFY changed)
    Q_PROPERTY(QString doneOutcomeTitle READ doneOutcomeTitle NOTIFY changed)
    // Finished is a success, a stop or some failed items partial, an error a failure.
    Q_PROPERTY(Tone doneTone READ doneTone NOTIFY changed)
    // An icon of the archive tab's folder ("vessa-verified.svg"); empty without a task.
    Q_PROPERTY(QString doneSymbol READ doneSymbol NOTIFY changed)
    // The tally and the result line are shown only when total is at least 1.
    Q_PROPERTY(bool showsDoneTally READ showsDoneTally NOTIFY changed)
    // "Imported into Photos; …", a failure's line, or "Saved to <folder>"; empty when there is none.
    Q_PROPERTY(QString resultLine READ resultLine NOTIFY changed)
    // The result line is a failure's.
    Q_PROPERTY(bool resultLineIsFailure READ resultLineIsFailure NOTIFY changed)
    // "Details (n)", the first ten details and the trailing row (or empty).
    Q_PROPERTY(QString detailsTitle READ detailsTitle NOTIFY changed)
    Q_PROPERTY(QStringList detailRows READ detailRows NOTIFY changed)
    Q_PROPERTY(QString detailsMoreRow READ detailsMoreRow NOTIFY changed)
    // Pack runs with archives of the last run offer "Share All .vessa".
    Q_PROPERTY(bool canShareOutputs READ canShareOutputs NOTIFY changed)
    // Every stage: the files handed over meanwhile, which open once the task is closed; empty
    // without any.
    Q_PROPERTY(QString heldFilesLine READ heldFilesLine NOTIFY changed)

public:
    explicit VessaTaskModel(QObject* parent = nullptr);

    // What the sheet is drawn from; fires `changed` when anything it shows differs.
    void update(const std::optional<VessaTask>& task, const std::optional<std::string>& outputFolderName,
                bool photosAccessAllowed, bool isRequestingAccess, bool hasLastOutputs,
                const std::vector<std::string>& heldFileNames = {},
                const std::optional<std::string>& lastError = std::nullopt);

    const std::optional<VessaTask>& task() const { return task_; }

    bool present() const { return task_.has_value(); }
    Kind kind() const;
    Stage stage() const;
    QString title() const;
    QString sourceLabel() const;
    int itemCount() const;
    QString phase() const;
    int current() const;
    int total() const;
    double itemFraction() const;
    double progress() const;
    QString currentName() const;
    int succeeded() const;
    int failed() const;
    int skipped() const;
    QStringList details() const;
    bool stopped() const;
    bool hasError() const;
    QString error() const;

    QString itemsText() const;
    QString confirmFooter() const;
    QString outputText() const;
    bool repeatsLastError() const;
    bool canChangeOutput() const;
    StartButton startButton() const;
    QString startButtonTitle() const;
    bool startButtonEnabled() const;
    bool hasPairScan() const;
    QString matchedPairsTitle() const;
    QStringList matchedPairs() const;
    QString issuesTitle() const;
    QStringList issueRows() const;
    QString issuesMoreRow() const;
    bool showsSkippedSection() const;
    QString skippedTitle() const;

    QString counterText() const;
    QString tallyText() const;

    Outcome doneOutcome() const;
    QString doneOutcomeTitle() const;
    Tone doneTone() const;
    QString doneSymbol() const;
    bool showsDoneTally() const;
    QString resultLine() const;
    bool resultLineIsFailure() const;
    QString detailsTitle() const;
    QStringList detailRows() const;
    QString detailsMoreRow() const;
    bool canShareOutputs() const;
    QString heldFilesLine() const;

Q_SIGNALS:
    void changed();

private:
    std::optional<VessaTask> task_;
    std::optional<std::string> outputFolderName_;
    bool photosAccessAllowed_ = false;
    bool isRequestingAccess_ = false;
    bool hasLastOutputs_ = false;
    std::vector<std::string> heldFileNames_;
    std::optional<std::string> lastError_;
    // The view model's error when the current task came; empty without one.
    std::string errorWhenTaskCame_;
};

}  // namespace kestrune
