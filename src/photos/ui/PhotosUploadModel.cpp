/*
 * Carries an upload from the destination sheet to the end of the import. The page keeps the
 * destination and the flags that show the sheet and the picker; this object adds whether the list
 * is open and whether the picker is being prepared, and passes the page's changes on as its own.
 * continueToPicker() schedules pauseEnded(), which presents the picker, whose answer reaches
 * importPickedAssets(). Both waits, the pause and the import, start with a session snapshot that
 * is compared with the current session when they end.
 */
#include "photos/ui/PhotosUploadModel.hpp"

#include "photos/ui/PhotosRootModel.hpp"
#include "share-model/ui/ShareLibrary.hpp"
#include "share-model/ui/ShareOperationStatus.hpp"

#include <QPointer>

namespace kestrune {

PhotosUploadModel::PhotosUploadModel(PhotosRootModel& page, ShareLibrary& share,
                                           DelayedStepScheduler& scheduler, QObject* parent)
    : QObject(parent), page_(page), share_(share), scheduler_(scheduler), targets_(this) {
    for (auto signal : {&PhotosRootModel::bootstrapChanged, &PhotosRootModel::targetChanged}) {
        connect(&page_, signal, this, &PhotosUploadModel::refreshTargets);
    }
    connect(&share_, &ShareLibrary::spacesChanged, this, &PhotosUploadModel::refreshTargets);
    connect(&page_, &PhotosRootModel::presentationChanged, this, [this] {
        // A sign-out closes the picker with the sheet.
        if (!page_.showingPhotoPicker() && picker() && picker()->presented()) picker()->dismiss();
        Q_EMIT changed();
    });
    // The signals report later changes, so the list is filled once here.
    refreshTargets();
}

PhotosUploadModel::~PhotosUploadModel() = default;

bool PhotosUploadModel::sheetPresented() const { return page_.showingTargetPicker() || preparingPicker_; }

std::optional<ZorvaneLibraryUploadTarget> PhotosUploadModel::destination() const {
    return PhotosUploadRules::destination(page_.target(), page_.defaultUploadTarget());
}

QString PhotosUploadModel::destinationTitle() const {
    return QString::fromStdString(PhotosUploadRules::destinationTitle(destination()));
}

QString PhotosUploadModel::destinationIcon() const {
    return QString::fromStdString(PhotosUploadRules::iconName(destination()) + ".svg");
}

bool PhotosUploadModel::canContinue() const {
    return PhotosUploadRules::continues(destination(), preparingPicker_);
}

QString PhotosUploadModel::continueText() const {
    return preparingPicker_ ? QStringLiteral("Preparing…") : QStringLiteral("Choose Photos");
}

PhotosUploadRules::Session PhotosUploadModel::session() const {
    return {share_.isConnected(), share_.accountGeneration()};
}

void PhotosUploadModel::open() {
    // A picker still on its way from the last sheet would open over this one.
    pickerStep_.cancel();
    page_.setTarget(page_.defaultUploadTarget());
    setExpanded(false);
    // A cancelled step no longer reaches pauseEnded(), which would have cleared this flag; left
    // set, it would keep the sheet on "Preparing…".
    setPreparingPicker(false);
    page_.setShowingTargetPicker(true);
}

void PhotosUploadModel::toggleExpanded() {
    if (page_.showingTargetPicker()) setExpanded(!expanded_);
}

void PhotosUploadModel::chooseTarget(int row) {
    const auto& targets = targets_.targets();
    // With three rows, 0 to 2 pass, while -1 and 3 change nothing.
    if (!page_.showingTargetPicker() || row < 0 || std::size_t(row) >= targets.size()) return;
    page_.setTarget(targets[std::size_t(row)]);
    setExpanded(false);
}

void PhotosUploadModel::cancel() { page_.setShowingTargetPicker(false); }

void PhotosUploadModel::continueToPicker() {
    const auto chosen = destination();
    // A second click during the pause comes with preparingPicker_ already true, which is how the
    // rule can refuse it.
    if (!PhotosUploadRules::continues(chosen, preparingPicker_)) return;
    // Stores the computed destination as the page's target, because importPickedAssets() computes
    // it again from there after the picker.
    page_.setTarget(chosen);
    // Raised before the page's flag drops: sheetPresented() is true while either is set, so it
    // doesn't turn false between the two calls.
    setPreparingPicker(true);
    page_.setShowingTargetPicker(false);
    continuedFor_ = session();
    pickerStep_ = scheduler_.schedule(PhotosUploadRules::pickerPause, [this] { pauseEnded(); });
}

void PhotosUploadModel::pauseEnded() {
    // Cleared ahead of the checks, so that a changed session or a picker that can't be made still
    // lets the sheet go.
    setPreparingPicker(false);
    if (!PhotosUploadRules::opensPicker(continuedFor_, session())) return;
    if (!makePicker()) return;
    // The flag goes up before the picker does, since the presentationChanged handler dismisses a
    // presented picker while the flag is down.
    page_.setShowingPhotoPicker(true);
    picker()->present();
}

// Makes the picker on first need and reuses it afterwards. A failure shows its text on the page
// and returns false.
bool PhotosUploadModel::makePicker() {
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

void PhotosUploadModel::importPickedAssets(const std::vector<std::string>& localIdentifiers,
                                              std::int64_t missingIdentifierCount) {
    page_.setShowingPhotoPicker(false);
    const auto chosen = destination();
    const auto handOver = PhotosUploadRules::handOver(chosen.has_value(), localIdentifiers.size(),
                                                         missingIdentifierCount, uploadPicker_.authorization());
    // Tested apart from the import, so one answer can both report an error and import what was
    // picked.
    if (handOver.error) page_.setError(handOver.error);
    if (!handOver.imports) return;
    const auto startedFor = session();
    // The import may end after this model is destroyed; the guarded pointer is then null and the
    // result is dropped.
    QPointer<PhotosUploadModel> self(this);
    share_.importFromPhotos(localIdentifiers, *chosen, [self, startedFor](bool imported) {
        if (!self) return;
        const auto end =
            PhotosUploadRules::importEnded(imported, startedFor, self->session(), self->share_.operationStatus()->errorMessage());
        if (end.error) self->page_.setError(end.error);
        if (end.reloads) self->page_.requestReload();
    });
}

void PhotosUploadModel::refreshTargets() {
    const auto chosen = destination();
    targets_.setTargets(page_.uploadTargets(), chosen ? std::optional(chosen->id) : std::nullopt);
    Q_EMIT changed();
}

void PhotosUploadModel::setExpanded(bool expanded) {
    if (expanded == expanded_) return;
    expanded_ = expanded;
    Q_EMIT changed();
}

void PhotosUploadModel::setPreparingPicker(bool preparing) {
    if (preparing == preparingPicker_) return;
    preparingPicker_ = preparing;
    Q_EMIT changed();
}

}  // namespace kestrune

#include "moc_PhotosUploadModel.cpp"
