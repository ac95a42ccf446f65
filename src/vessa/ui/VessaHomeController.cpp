/*
 * Connects the buttons and drops of the home view to the page model. A chooser button sets the
 * purpose, the view opens a chooser with the properties that follow from it, and finishImporter
 * sends the answer to the hand-off for that purpose. Drops are first turned into a plan, which
 * both the query and the drop itself use. The two photo pickers live as long as the view model
 * they were made for, and what they pick goes straight to that model. Without a view model the
 * actions do nothing.
 */
#include "vessa/ui/VessaHomeController.hpp"

#include "vessa/VessaDropPlan.hpp"
#include "vessa/VessaHomeText.hpp"
#include "vessa/VessaSharedArchive.hpp"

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
        // One URL that is not a local file rejects the whole list, so a mixed drop is not taken in
        // part. The page model's toPaths skips such URLs instead.
        if (!url.isValid() || !url.isLocalFile() || url.toLocalFile().isEmpty()) return std::nullopt;
        paths.emplace_back(url.toLocalFile().toStdString());
    }
    return paths;
}

// Used by both acceptsDrop and drop, so that what the first promises and what the second does
// follow the same rules.
VessaDropPlan planFor(const QList<QUrl>& urls, bool onPairCard) {
    const auto paths = localPaths(urls);
    if (!paths) return {};
    return onPairCard ? VessaDropPlan::forPairCard(*paths) : VessaDropPlan::forView(*paths);
}

std::optional<VessaImporter> importerFor(VessaHomeController::Importer purpose) {
    switch (purpose) {
        case VessaHomeController::Importer::VessaFolder: return VessaImporter::vessaFolder;
        case VessaHomeController::Importer::VessaFiles: return VessaImporter::vessaFiles;
        case VessaHomeController::Importer::PairFiles: return VessaImporter::pairFiles;
        case VessaHomeController::Importer::PairFolder: return VessaImporter::pairFolder;
    }
    // QML can pass a number that matches no enumerator, and this is where it ends up.
    return std::nullopt;
}

}  // namespace

// The sheet model is a child of this object, which deletes it; the plain pointer needs no cleanup.
VessaHomeController::VessaHomeController(QObject* parent)
    : QObject(parent), activitySheet_(new ActivitySheetModel(this)) {}

VessaHomeController::~VessaHomeController() = default;

void VessaHomeController::setViewModel(VessaPageModel* viewModel) {
    if (viewModel_ == viewModel) return;
    // Ends only the connections to this object. Those from the pickers to the old view model go
    // when the pickers are destroyed below.
    if (viewModel_) disconnect(viewModel_, nullptr, this, nullptr);
    viewModel_ = viewModel;
    livePhotoPicker_.reset();
    pairPicker_.reset();
    if (viewModel_) {
        // These signals stand for the state behind outputLine, pairingCaption and
        // photosAccessFooter. A text that reads further state needs its signal here, or it will
        // not update.
        for (auto signal : {&VessaPageModel::outputFolderURLChanged, &VessaPageModel::pairingModeChanged,
                            &VessaPageModel::permissionChanged}) {
            connect(viewModel_, signal, this, &VessaHomeController::textsChanged);
        }
        livePhotoPicker_ = std::make_unique<LibraryPickerModel>(LibraryPickerModel::Kind::livePhotos,
                                                                viewModel_->photoLibrary(), viewModel_->imageManager());
        pairPicker_ = std::make_unique<LibraryPickerModel>(LibraryPickerModel::Kind::imagesAndVideos,
                                                           viewModel_->photoLibrary(), viewModel_->imageManager());
        connect(livePhotoPicker_.get(), &LibraryPickerModel::picked, viewModel_, &VessaPageModel::handOffLivePhotos);
        connect(pairPicker_.get(), &LibraryPickerModel::picked, viewModel_, &VessaPageModel::handOffPhotoPairs);
    }
    // Sent once the new pickers exist, since the picker properties are read again on this signal.
    Q_EMIT viewModelChanged();
    Q_EMIT textsChanged();
}

QString VessaHomeController::importerPurpose() const {
    return toQString(VessaImporterRules::rawValue(importer_));
}

bool VessaHomeController::importerChoosesFolder() const { return VessaImporterRules::choosesFolders(importer_); }

bool VessaHomeController::importerAllowsMultipleSelection() const {
    return VessaImporterRules::allowsMultipleSelection(importer_);
}

QStringList VessaHomeController::importerNameFilters() const {
    const std::string filter = VessaImporterRules::nameFilter(importer_);
    // No filter gives an empty list, not a list holding one empty string.
    return filter.empty() ? QStringList{} : QStringList{toQString(filter)};
}

QString VessaHomeController::importerTitle() const { return toQString(VessaImporterRules::title(importer_)); }

QString VessaHomeController::outputLine() const {
    std::optional<std::string> name;
    if (viewModel_ && viewModel_->outputFolder()) name = viewModel_->outputFolderName().toStdString();
    return toQString(VessaHomeText::outputLine(name));
}

QString VessaHomeController::pairingCaption() const {
    return toQString(
        VessaHomeText::pairingCaption(viewModel_ ? viewModel_->resolvedPairingMode() : FinderPairingMode::metadata));
}

QString VessaHomeController::photosAccessFooter() const {
    const bool allowed = viewModel_ && viewModel_->permissionAllowsAccess();
    return toQString(VessaHomeText::photosAccessFooter(allowed).value_or(""));
}

void VessaHomeController::openImporter(Importer purpose) {
    const auto chosen = importerFor(purpose);
    if (!chosen) return;
    // The change is signalled before the request, so the view opens the chooser with the new title
    // and filters. The request goes out even when the purpose is unchanged; otherwise pressing the
    // same button twice would open the chooser only once.
    if (importer_ != *chosen) {
        importer_ = *chosen;
        Q_EMIT importerChanged();
    }
    Q_EMIT importerRequested();
}

void VessaHomeController::finishImporter(const QList<QUrl>& urls) {
    if (urls.isEmpty() || !viewModel_) return;
    switch (importer_) {
        // A folder of archives is taken one at a time: further URLs in the answer are not used.
        case VessaImporter::vessaFolder: viewModel_->handOffArchiveFolder(urls.first()); break;
        case VessaImporter::vessaFiles: viewModel_->handOffArchiveFiles(urls); break;
        case VessaImporter::pairFiles: viewModel_->handOffPairFiles(urls); break;
        case VessaImporter::pairFolder: viewModel_->handOffPairFolders(urls); break;
    }
}

void VessaHomeController::chooseFromPhotos() {
    if (!viewModel_ || !livePhotoPicker_) return;
    if (viewModel_->permissionAllowsAccess()) {
        livePhotoPicker_->present();
        return;
    }
    // The answer can come after setViewModel has replaced the pickers. The QPointer is null by
    // then and nothing is presented.
    QPointer<LibraryPickerModel> picker(livePhotoPicker_.get());
    viewModel_->requestPhotosAccess([picker] {
        if (picker) picker->present();
    });
}

void VessaHomeController::choosePairFromPhotos() {
    if (pairPicker_) pairPicker_->present();
}

bool VessaHomeController::acceptsDrop(const QList<QUrl>& urls, bool onPairCard) const {
    if (!viewModel_ || viewModel_->isBusy()) return false;
    return planFor(urls, onPairCard).action != VessaDropPlan::Action::refuse;
}

bool VessaHomeController::drop(const QList<QUrl>& urls, bool onPairCard) {
    // Checked again here, because the view model may have become busy since acceptsDrop was asked.
    if (!viewModel_ || viewModel_->isBusy()) return false;
    const VessaDropPlan plan = planFor(urls, onPairCard);
    switch (plan.action) {
        case VessaDropPlan::Action::refuse: return false;
        case VessaDropPlan::Action::openExternalArchive: viewModel_->openExternalArchive(plan.paths.front()); break;
        case VessaDropPlan::Action::importArchives: viewModel_->prepareVessaImport(plan.paths); break;
        case VessaDropPlan::Action::scanPairFolders:
            // Dropped folders are scanned at once, with the pairing mode set at this moment, while
            // folders from the chooser go through the hand-off pause.
            viewModel_->scanPairs(plan.paths, true, viewModel_->resolvedPairingMode());
            break;
    }
    return true;
}

void VessaHomeController::shareArchive() {
    if (!viewModel_ || !viewModel_->archivePath()) return;
    const VessaSharedArchive shared =
        VessaSharedArchive::forShownArchive(*viewModel_->archivePath(), viewModel_->archiveUserCopy());
    activitySheet_->present({shared.file}, {shared.name});
}

void VessaHomeController::shareLastOutputs() {
    if (!viewModel_) return;
    activitySheet_->present(viewModel_->lastOutputs());
}

}  // namespace kestrune

#include "moc_VessaHomeController.cpp"
