/*
 * Runs the upload flow of the Photos page: a target sheet opens, the user settles on a
 * destination, and after a scheduled pause the photo picker comes up and its picks go to the share
 * model for import. The page model holds the chosen target and the flags for sheet and picker,
 * while this class keeps the preparing and expanded flags and the pending step. Decisions are left
 * to IOSPhotosUploadRules; the methods gather state, ask a rule and apply its answer. The pause
 * and the import note the session when they start and compare it with the current one when they
 * end.
 */
#include "photos/ui/IOSPhotosUploadModel.hpp"

#include "photos/ui/IOSPhotosRootModel.hpp"
#include "share-model/ui/IOSShareViewModel.hpp"

#include <QPointer>

namespace kestrune {

IOSPhotosUploadModel::IOSPhotosUploadModel(IOSPhotosRootModel& page, IOSShareViewModel& share,
                                           DelayedStepScheduler& scheduler, QObject* parent)
    : QObject(parent), page_(page), share_(share), scheduler_(scheduler), targets_(this) {
    // Either signal rebuilds the list, because both its rows and its chosen mark are read from the
    // page.
    for (auto signal : {&IOSPhotosRootModel::bootstrapChanged, &IOSPhotosRootModel::targetChanged}) {
        connect(&page_, signal, this, &IOSPhotosUploadModel::refreshTargets);
    }
    connect(&share_, &IOSShareViewModel::spacesChanged, this, &IOSPhotosUploadModel::refreshTargets);
    connect(&page_, &IOSPhotosRootModel::presentationChanged, this, [this] {
        // A sign-out closes the picker with the sheet.
        if (!page_.showingPhotoPicker() && picker() && picker()->presented()) picker()->dismiss();
        Q_EMIT changed();
    });
    // No signal has arrived yet, so the list is filled once by hand.
    refreshTargets();
}

IOSPhotosUploadModel::~IOSPhotosUploadModel() = default;

// continueToPicker() sets preparingPicker_ before it clears the page's flag, so this stays true
// across the pause instead of dropping in between.
bool IOSPhotosUploadModel::sheetPresented() const { return page_.showingTargetPicker() || preparingPicker_; }

std::optional<ZorvaneLibraryUploadTarget> IOSPhotosUploadModel::destination() const {
    return IOSPhotosUploadRules::destination(page_.target(), page_.defaultUploadTarget());
}

QString IOSPhotosUploadModel::destinationTitle() const {
    return QString::fromStdString(IOSPhotosUploadRules::destinationTitle(destination()));
}

QString IOSPhotosUploadModel::destinationIcon() const {
    return QString::fromStdString(IOSPhotosUploadRules::iconName(destination()) + ".svg");
}

bool IOSPhotosUploadModel::canContinue() const {
    return IOSPhotosUploadRules::continues(destination(), preparingPicker_);
}

QString IOSPhotosUploadModel::continueText() const {
    return preparingPicker_ ? QStringLiteral("Preparing…") : QStringLiteral("Choose Photos");
}

IOSPhotosUploadRules::Session IOSPhotosUploadModel::session() const {
    return {share_.isConnected(), share_.accountGeneration()};
}

void IOSPhotosUploadModel::open() {
    // A picker still on its way from the last sheet would open over this one.
    pickerStep_.cancel();
    // A choice left over from an earlier sheet is dropped here.
    page_.setTarget(page_.defaultUploadTarget());
    setExpanded(false);
    setPreparingPicker(false);
    page_.setShowingTargetPicker(true);
}

void IOSPhotosUploadModel::toggleExpanded() {
    if (page_.showingTargetPicker()) setExpanded(!expanded_);
}

void IOSPhotosUploadModel::chooseTarget(int row) {
    const auto& targets = targets_.targets();
    // The row is checked for a negative value before the cast to an unsigned index. With 3
    // targets, rows 0 to 2 pass.
    if (!page_.showingTargetPicker() || row < 0 || std::size_t(row) >= targets.size()) return;
    page_.setTarget(targets[std::size_t(row)]);
    setExpanded(false);
}

void IOSPhotosUploadModel::cancel() { page_.setShowingTargetPicker(false); }

void IOSPhotosUploadModel::continueToPicker() {
    const auto chosen = destination();
    if (!IOSPhotosUploadRules::continues(chosen, preparingPicker_)) return;
    page_.setTarget(chosen);
    setPreparingPicker(true);
    page_.setShowingTargetPicker(false);
    // Lets pauseEnded() see whether the connection or the account generation changed during the
    // pause.
    continuedFor_ = session();
    pickerStep_ = scheduler_.schedule(IOSPhotosUploadRules::pickerPause, [this] { pauseEnded(); });
}

void IOSPhotosUploadModel::pauseEnded() {
    // Cleared before the checks, so the preparing state ends even when no picker opens.
    setPreparingPicker(false);
    if (!IOSPhotosUploadRules::opensPicker(continuedFor_, session())) return;
    if (!makePicker()) return;
    page_.setShowingPhotoPicker(true);
    picker()->present();
}

// Makes the picker on first use and keeps it for later rounds. A failure goes to the page as an
// error, and the next continue tries again.
bool IOSPhotosUploadModel::makePicker() {
    if (uploadPicker_.picker()) return true;
    const auto failure = uploadPicker_.make(
        *this, [this] { page_.setShowingPhotoPicker(false); },
        [this](const std::vector<std::string>& picked, std::int64_t missing) { importPickedAssets(picked, missing); });
    if (failure) {
        page_.setError(*failure);
        return false;
    }
    Q_EMIT pickerChanged();
    return true;
}

void IOSPhotosUploadModel::importPickedAssets(const std::vector<std::string>& localIdentifiers,
                                              std::int64_t missingIdentifierCount) {
    page_.setShowingPhotoPicker(false);
    const auto chosen = destination();
    const auto handOver = IOSPhotosUploadRules::handOver(chosen.has_value(), localIdentifiers.size(),
                                                         missingIdentifierCount, uploadPicker_.authorization());
    // An error does not stop the import by itself: handOver.imports decides, so one hand-over can
    // both report and import. Dereferencing chosen below relies on the rule refusing to import
    // without a destination.
    if (handOver.error) page_.setError(handOver.error);
    if (!handOver.imports) return;
    const auto startedFor = session();
    // The import may end after this model is destroyed; the pointer is null by then and the result
    // is dropped.
    QPointer<IOSPhotosUploadModel> self(this);
    share_.importFromPhotos(localIdentifiers, *chosen, [self, startedFor](bool imported) {
        if (!self) return;
        const auto end =
            IOSPhotosUploadRules::importEnded(imported, startedFor, self->session(), self->share_.errorMessage());
        if (end.error) self->page_.setError(end.error);
        if (end.reloads) self->page_.requestReload();
    });
}

void IOSPhotosUploadModel::refreshTargets() {
    const auto chosen = destination();
    targets_.setTargets(page_.uploadTargets(), chosen ? std::optional(chosen->id) : std::nullopt);
    Q_EMIT changed();
}

void IOSPhotosUploadModel::setExpanded(bool expanded) {
    if (expanded == expanded_) return;
    expanded_ = expanded;
    Q_EMIT changed();
}

void IOSPhotosUploadModel::setPreparingPicker(bool preparing) {
    if (preparing == preparingPicker_) return;
    preparingPicker_ = preparing;
    Q_EMIT changed();
}

}  // namespace kestrune
