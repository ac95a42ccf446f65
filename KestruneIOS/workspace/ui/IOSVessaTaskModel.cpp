#include "workspace/ui/IOSVessaTaskModel.hpp"

namespace kestrune {

IOSVessaTaskModel::IOSVessaTaskModel(QObject* parent) : QObject(parent) {}

void IOSVessaTaskModel::update(const std::optional<IOSVessaTask>& task, const std::optional<std::string>& outputFolderName,
                               bool photosAccessAllowed, bool isRequestingAccess, bool hasLastOutputs) {
    task_ = task;
    outputFolderName_ = outputFolderName;
    photosAccessAllowed_ = photosAccessAllowed;
    isRequestingAccess_ = isRequestingAccess;
    hasLastOutputs_ = hasLastOutputs;
    Q_EMIT changed();
}

QString IOSVessaTaskModel::kind() const { return {}; }
QString IOSVessaTaskModel::stage() const { return {}; }
QString IOSVessaTaskModel::title() const { return {}; }
QString IOSVessaTaskModel::sourceLabel() const { return {}; }
int IOSVessaTaskModel::itemCount() const { return 0; }
QString IOSVessaTaskModel::phase() const { return {}; }
int IOSVessaTaskModel::current() const { return 0; }
int IOSVessaTaskModel::total() const { return 0; }
double IOSVessaTaskModel::itemFraction() const { return 0; }
double IOSVessaTaskModel::progress() const { return 0; }
QString IOSVessaTaskModel::currentName() const { return {}; }
int IOSVessaTaskModel::succeeded() const { return 0; }
int IOSVessaTaskModel::failed() const { return 0; }
int IOSVessaTaskModel::skipped() const { return 0; }
QStringList IOSVessaTaskModel::details() const { return {}; }
bool IOSVessaTaskModel::stopped() const { return false; }
bool IOSVessaTaskModel::hasError() const { return false; }
QString IOSVessaTaskModel::error() const { return {}; }
QString IOSVessaTaskModel::itemsText() const { return {}; }
QString IOSVessaTaskModel::confirmFooter() const { return {}; }
QString IOSVessaTaskModel::outputText() const { return {}; }
bool IOSVessaTaskModel::canChangeOutput() const { return false; }
QString IOSVessaTaskModel::startButton() const { return {}; }
QString IOSVessaTaskModel::startButtonTitle() const { return {}; }
bool IOSVessaTaskModel::startButtonEnabled() const { return false; }
bool IOSVessaTaskModel::hasPairScan() const { return false; }
QString IOSVessaTaskModel::matchedPairsTitle() const { return {}; }
QStringList IOSVessaTaskModel::matchedPairs() const { return {}; }
QString IOSVessaTaskModel::issuesTitle() const { return {}; }
QStringList IOSVessaTaskModel::issueRows() const { return {}; }
QString IOSVessaTaskModel::issuesMoreRow() const { return {}; }
bool IOSVessaTaskModel::showsSkippedSection() const { return false; }
QString IOSVessaTaskModel::skippedTitle() const { return {}; }
QString IOSVessaTaskModel::counterText() const { return {}; }
QString IOSVessaTaskModel::tallyText() const { return {}; }
QString IOSVessaTaskModel::doneOutcome() const { return {}; }
QString IOSVessaTaskModel::doneOutcomeTitle() const { return {}; }
bool IOSVessaTaskModel::showsDoneTally() const { return false; }
QString IOSVessaTaskModel::resultLine() const { return {}; }
QString IOSVessaTaskModel::detailsTitle() const { return {}; }
QStringList IOSVessaTaskModel::detailRows() const { return {}; }
QString IOSVessaTaskModel::detailsMoreRow() const { return {}; }
bool IOSVessaTaskModel::canShareOutputs() const { return false; }

}  // namespace kestrune
