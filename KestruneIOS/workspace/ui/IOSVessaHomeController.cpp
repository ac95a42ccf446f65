/*
 * Connects the home screen to the view model: it turns file dialogs, photo pickers, drops and
 * share requests into view model calls, and builds the screen's texts from view model state.
 * setViewModel comes first, since without a view model the actions do nothing and the texts fall
 * back to defaults. A file import takes two steps: openImporter records the purpose and asks for
 * the dialog, then finishImporter routes the chosen URLs by that recorded purpose. Drops are
 * planned by a shared helper, so the hover answer and the actual drop follow the same rules.
 */
#include "workspace/ui/IOSVessaHomeController.hpp"

#include "workspace/IOSVessaDropPlan.hpp"
#include "workspace/IOSVessaHomeText.hpp"
#include "workspace/IOSVessaSharedArchive.hpp"

#include <filesystem>
#include <optional>
#include <vector>

namespace kestrune {

namespace {

QString toQString(const std::string& text) { return QString::fromStdString(text); }

// Local paths of the URLs, or nothing when any of them is not a local file.
std::optional<std::vector<std::filesystem::path>> localPaths(const QList<QUrl>& urls) {
    std::vector<std::filesystem::path> paths;
    for (const QUrl& url : urls) {
        // One unusable URL rejects the whole list: two local files plus one web address give
        // nullopt, not two paths, so a drop is never half handled. An empty list still yields a
        // vector, just an empty one.
        if (!url.isValid() || !url.isLocalFile() || url.toLocalFile().isEmpty()) return std::nullopt;
        paths.emplace_back(url.toLocalFile().toStdString());
    }
    return paths;
}

IOSVessaDropPlan planFor(const QList<QUrl>& urls, bool onPairCard) {
    const auto paths = localPaths(urls);
    // Without a full set of local paths the result is a default-constructed plan, so that type's
    // default action decides what happens.
    if (!paths) return {};
    return onPairCard ? IOSVessaDropPlan::forPairCard(*paths) : IOSVessaDropPlan::forView(*paths);
}

// The switch has no default, so compilers can warn when an enumerator is added but not mapped. The
// nullopt at the end covers a number that matches no enumerator, which an enum value can hold
// after a cast.
std::optional<IOSVessaImporter> importerFor(IOSVessaHomeController::Importer purpose) {
    switch (purpose) {
        case IOSVessaHomeController::Importer::VessaFolder: return IOSVessaImporter::vessaFolder;
        case IOSVessaHomeController::Importer::VessaFiles: return IOSVessaImporter::vessaFiles;
        case IOSVessaHomeController::Importer::PairFiles: return IOSVessaImporter::pairFiles;
        case IOSVessaHomeController::Importer::PairFolder: return IOSVessaImporter::pairFolder;
    }
    return std::nullopt;
}

}  // namespace

// The sheet model is a child of this object, so Qt deletes it together with the controller.
IOSVessaHomeController::IOSVessaHomeController(QObject* parent)
    : QObject(parent), activitySheet_(new IOSActivitySheetModel(this)) {}

IOSVessaHomeController::~IOSVessaHomeController() = default;

void IOSVessaHomeController::setViewModel(IOSProbeViewModel* viewModel) {
    if (viewModel_ == viewModel) return;
    // The null signal and null slot act as wildcards: whatever the old view model had connected to
    // this controller is cut. Otherwise its changes would keep triggering textsChanged.
    if (viewModel_) disconnect(viewModel_, nullptr, this, nullptr);
    viewModel_ = viewModel;
    // The pickers were built on the old view model's library and image manager. Their picked
    // connections lead to the view model, not to this object, so the disconnect above misses them;
    // destroying the pickers removes them.
    livePhotoPicker_.reset();
    pairPicker_.reset();
    if (viewModel_) {
        // These are the changes behind outputLine, pairingCaption and photosAccessFooter. A text
        // that reads further view model state needs its signal added here, or it goes stale on
        // screen.
        for (auto signal : {&IOSProbeViewModel::outputFolderURLChanged, &IOSProbeViewModel::pairingModeChanged,
                            &IOSProbeViewModel::permissionChanged}) {
            connect(viewModel_, signal, this, &IOSVessaHomeController::textsChanged);
        }
        livePhotoPicker_ = std::make_unique<LibraryPickerModel>(LibraryPickerModel::Kind::livePhotos,
                                                                viewModel_->photoLibrary(), viewModel_->imageManager());
        pairPicker_ = std::make_unique<LibraryPickerModel>(LibraryPickerModel::Kind::imagesAndVideos,
                                                           viewModel_->photoLibrary(), viewModel_->imageManager());
        connect(livePhotoPicker_.get(), &LibraryPickerModel::picked, viewModel_, &IOSProbeViewModel::handOffLivePhotos);
        connect(pairPicker_.get(), &LibraryPickerModel::picked, viewModel_, &IOSProbeViewModel::handOffPhotoPairs);
    }
    // Emitted once the pickers match the new view model, so a listener that reads them back gets
    // the new ones, or none after a null view model.
    Q_EMIT viewModelChanged();
    Q_EMIT textsChanged();
}

QString IOSVessaHomeController::importerPurpose() const {
    return toQString(IOSVessaImporterRules::rawValue(importer_));
}

bool IOSVessaHomeController::importerChoosesFolder() const { return IOSVessaImporterRules::choosesFolders(importer_); }

bool IOSVessaHomeController::importerAllowsMultipleSelection() const {
    return IOSVessaImporterRules::allowsMultipleSelection(importer_);
}

QStringList IOSVessaHomeController::importerNameFilters() const {
    const std::string filter = IOSVessaImporterRules::nameFilter(importer_);
    // No filter becomes an empty list rather than a list with one empty string, which would count
    // as a filter entry.
    return filter.empty() ? QStringList{} : QStringList{toQString(filter)};
}

QString IOSVessaHomeController::importerTitle() const { return toQString(IOSVessaImporterRules::title(importer_)); }

QString IOSVessaHomeController::outputLine() const {
    std::optional<std::string> name;
    // The name is passed on when a folder is set; otherwise it stays nullopt, which the text code
    // can tell apart from an empty name.
    if (viewModel_ && viewModel_->outputFolder()) name = viewModel_->outputFolderName().toStdString();
    return toQString(IOSVessaHomeText::outputLine(name));
}

QString IOSVessaHomeController::pairingCaption() const {
    return toQString(
        IOSVessaHomeText::pairingCaption(viewModel_ ? viewModel_->resolvedPairingMode() : FinderPairingMode::metadata));
}

QString IOSVessaHomeController::photosAccessFooter() const {
    // A missing view model counts as access not granted.
    const bool allowed = viewModel_ && viewModel_->permissionAllowsAccess();
    return toQString(IOSVessaHomeText::photosAccessFooter(allowed).value_or(""));
}

void IOSVessaHomeController::openImporter(Importer purpose) {
    const auto chosen = importerFor(purpose);
    if (!chosen) return;
    // importerChanged goes out before importerRequested, so the dialog's title, filters and
    // selection mode are current when it is asked to open. Asking twice for VessaFiles emits
    // importerChanged at most the first time, but importerRequested both times.
    if (importer_ != *chosen) {
        importer_ = *chosen;
        Q_EMIT importerChanged();
    }
    Q_EMIT importerRequested();
}

void IOSVessaHomeController::finishImporter(const QList<QUrl>& urls) {
    if (urls.isEmpty() || !viewModel_) return;
    switch (importer_) {
        // Takes a single folder; further URLs in the list are ignored, while the other purposes
        // pass on the full list.
        case IOSVessaImporter::vessaFolder: viewModel_->handOffArchiveFolder(urls.first()); break;
        case IOSVessaImporter::vessaFiles: viewModel_->handOffArchiveFiles(urls); break;
        case IOSVessaImporter::pairFiles: viewModel_->handOffPairFiles(urls); break;
        case IOSVessaImporter::pairFolder: viewModel_->handOffPairFolders(urls); break;
    }
}

void IOSVessaHomeController::chooseFromPhotos() {
    if (!viewModel_ || !livePhotoPicker_) return;
    if (viewModel_->permissionAllowsAccess()) {
        livePhotoPicker_->present();
        return;
    }
    // The callback may run after setViewModel has destroyed this picker. QPointer turns null in
    // that case, where a captured raw pointer would dangle.
    QPointer<LibraryPickerModel> picker(livePhotoPicker_.get());
    viewModel_->requestPhotosAccess([picker] {
        if (picker) picker->present();
    });
}

// Opens without the permission request that chooseFromPhotos makes.
void IOSVessaHomeController::choosePairFromPhotos() {
    if (pairPicker_) pairPicker_->present();
}

// Answers the hover question without starting work, using the same guards and the same plan as
// drop.
bool IOSVessaHomeController::acceptsDrop(const QList<QUrl>& urls, bool onPairCard) const {
    if (!viewModel_ || viewModel_->isBusy()) return false;
    return planFor(urls, onPairCard).action != IOSVessaDropPlan::Action::refuse;
}

bool IOSVessaHomeController::drop(const QList<QUrl>& urls, bool onPairCard) {
    if (!viewModel_ || viewModel_->isBusy()) return false;
    // Planned afresh from the URLs, so the result does not depend on an earlier acceptsDrop call.
    const IOSVessaDropPlan plan = planFor(urls, onPairCard);
    switch (plan.action) {
        case IOSVessaDropPlan::Action::refuse: return false;
        // front() requires that a plan with this action carries at least one path.
        case IOSVessaDropPlan::Action::openExternalArchive: viewModel_->openExternalArchive(plan.paths.front()); break;
        case IOSVessaDropPlan::Action::importArchives: viewModel_->prepareVessaImport(plan.paths); break;
        case IOSVessaDropPlan::Action::scanPairFolders:
            viewModel_->scanPairs(plan.paths, true, viewModel_->resolvedPairingMode());
            break;
    }
    // True means the work was handed to the view model, not that it succeeded.
    return true;
}

void IOSVessaHomeController::shareArchive() {
    if (!viewModel_ || !viewModel_->archivePath()) return;
    const IOSVessaSharedArchive shared =
        IOSVessaSharedArchive::forShownArchive(*viewModel_->archivePath(), viewModel_->archiveUserCopy());
    // File and name go in as parallel one-element lists, so the sheet can show a name that differs
    // from the one on disk.
    activitySheet_->present({shared.file}, {shared.name});
}

void IOSVessaHomeController::shareLastOutputs() {
    if (!viewModel_) return;
    activitySheet_->present(viewModel_->lastOutputs());
}

}  // namespace kestrune
