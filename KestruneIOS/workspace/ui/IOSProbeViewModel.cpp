/*
 * Presents the view model as permanently idle: no selected asset, no archive, no output folder, no
 * error and no running work. The getters build their answers from constants, except the permission
 * pair, which reads permission_. The commands return at once without changing a member or emitting
 * a signal, so calls may come in whatever order and leave nothing to wait for. Only
 * setHandOffInterval stores what it is given.
 */
#include "workspace/ui/IOSProbeViewModel.hpp"

#include <QQmlEngine>

namespace kestrune {

// Defined here rather than in the header, so members can be added without recompiling the code
// that includes it.
struct IOSProbeViewModel::Impl {};

// taskModel_ and runner_ receive this object while it is still being constructed. Their
// constructors may keep the pointer or reference, but must not count on members that are
// initialised after them.
IOSProbeViewModel::IOSProbeViewModel(PhotoLibrary& library, PhotoImageManager& images, QObject* parent)
    : QObject(parent), library_(library), images_(images), taskModel_(this), impl_(std::make_unique<Impl>()),
      runner_(*this) {}

// Has to stay below the definition of Impl: unique_ptr needs the complete type to delete it, and a
// destructor defaulted in the header would not compile.
IOSProbeViewModel::~IOSProbeViewModel() = default;

void IOSProbeViewModel::installImageProvider(QQmlEngine&) {}

// Both permission getters derive from the same permission_, so the text shown and the access
// decision cannot disagree.
QString IOSProbeViewModel::permission() const { return QString::fromStdString(toRawValue(permission_)); }
bool IOSProbeViewModel::permissionAllowsAccess() const { return allowsAccess(permission_); }
QString IOSProbeViewModel::selectedAssetID() const { return {}; }
QString IOSProbeViewModel::selectedAssetName() const { return {}; }
QString IOSProbeViewModel::selectedAssetPreview() const { return {}; }
QUrl IOSProbeViewModel::archiveURL() const { return {}; }
QString IOSProbeViewModel::archiveFileName() const { return {}; }
QUrl IOSProbeViewModel::outputFolderURL() const { return {}; }
QString IOSProbeViewModel::outputFolderName() const { return {}; }
QString IOSProbeViewModel::lastError() const { return {}; }
QList<QUrl> IOSProbeViewModel::lastOutputURLs() const { return {}; }
// With a constant false here, the busy check in the home controller's acceptsDrop and drop lets
// the drop go on to planning.
bool IOSProbeViewModel::isBusy() const { return false; }
QString IOSProbeViewModel::pairingModeRawValue() const { return QStringLiteral("metadata"); }
// The argument is ignored, which keeps the raw value, the pairing mode string and the resolved
// enum in agreement on metadata.
void IOSProbeViewModel::setPairingModeRawValue(const QString&) {}
QString IOSProbeViewModel::pairingMode() const { return QStringLiteral("metadata"); }
FinderPairingMode IOSProbeViewModel::resolvedPairingMode() const { return FinderPairingMode::metadata; }
QString IOSProbeViewModel::versionLine() const { return {}; }
void IOSProbeViewModel::setHandOffInterval(int milliseconds) { handOffInterval_ = milliseconds; }
bool IOSProbeViewModel::hasOperation() const { return false; }

void IOSProbeViewModel::refreshPermission() {}
// Returns without calling the callback, so nothing that must happen should be placed in it alone.
void IOSProbeViewModel::requestPhotosAccess(std::function<void()>) {}
void IOSProbeViewModel::requestPhotosAccess(const QJSValue&) {}
void IOSProbeViewModel::requestPhotosAccessAndStart() {}
void IOSProbeViewModel::restoreSelectedAsset() {}
void IOSProbeViewModel::loadPreview(const PhotoAsset&) {}

void IOSProbeViewModel::bindBrowsingStore(const QString&) {}
void IOSProbeViewModel::bindBrowsingStore(const std::string&, const std::optional<std::filesystem::path>&) {}
void IOSProbeViewModel::restoreBrowsingState() {}
void IOSProbeViewModel::saveBrowsingSnapshot() {}
void IOSProbeViewModel::clearPendingWork() {}
// The result is an empty path. Appending a name to it gives a relative path: an empty path joined
// with "a" is just "a".
std::filesystem::path IOSProbeViewModel::workDirectory(const std::string&) const { return {}; }
void IOSProbeViewModel::reportImporterError(const std::exception_ptr&) {}
void IOSProbeViewModel::reportImporterError(const QString&) {}
// Empty braces make an optional without a value here, not an optional holding an empty path, so
// has_value() is false.
std::optional<std::filesystem::path> IOSProbeViewModel::loadOutputFolderBookmark() const { return {}; }

void IOSProbeViewModel::openExternalArchive(const QUrl&) {}
void IOSProbeViewModel::openExternalArchive(const std::filesystem::path&) {}
void IOSProbeViewModel::openArchive(const QUrl&) {}
void IOSProbeViewModel::openArchive(const std::filesystem::path&) {}
void IOSProbeViewModel::prepareVessaImport(const QList<QUrl>&) {}
void IOSProbeViewModel::prepareVessaImport(const std::vector<std::filesystem::path>&) {}
void IOSProbeViewModel::scanVessaFolder(const QUrl&) {}
void IOSProbeViewModel::scanVessaFolder(const std::filesystem::path&) {}
void IOSProbeViewModel::prepareLivePhotoArchive(const QStringList&) {}
void IOSProbeViewModel::prepareLivePhotoArchive(const std::vector<std::string>&) {}
void IOSProbeViewModel::scanPairs(const QList<QUrl>&, bool, const QString&) {}
void IOSProbeViewModel::scanPairs(const std::vector<std::filesystem::path>&, bool, FinderPairingMode) {}
void IOSProbeViewModel::scanPhotoPairs(const QStringList&, const QString&) {}
void IOSProbeViewModel::scanPhotoPairs(std::vector<std::shared_ptr<IOSPairItemProvider>>, FinderPairingMode) {}

// Connected to the live photo picker's picked signal by the home controller; the parameter list
// must stay compatible with that signal.
void IOSProbeViewModel::handOffLivePhotos(const QStringList&) {}
void IOSProbeViewModel::handOffArchiveFiles(const QList<QUrl>&) {}
void IOSProbeViewModel::handOffArchiveFolder(const QUrl&) {}
void IOSProbeViewModel::handOffPairFiles(const QList<QUrl>&) {}
void IOSProbeViewModel::handOffPairFolders(const QList<QUrl>&) {}
// Receives the pair picker's picked signal, under the same constraint as handOffLivePhotos.
void IOSProbeViewModel::handOffPhotoPairs(const QStringList&) {}

void IOSProbeViewModel::startTask() {}
void IOSProbeViewModel::stopTask() {}
void IOSProbeViewModel::closeTask() {}
void IOSProbeViewModel::chooseOutputFolder(const QUrl&, bool) {}
void IOSProbeViewModel::chooseOutputFolder(const std::filesystem::path&, bool) {}

bool IOSProbeViewModel::canStart(const IOSVessaTask&) const { return false; }
void IOSProbeViewModel::recordItemResult(bool, const std::string&, const std::optional<std::string>&) {}
void IOSProbeViewModel::setItemFraction(double) {}
// Treats no exception as a cancellation, whatever the pointer holds, including a null one.
bool IOSProbeViewModel::isCancellation(const std::exception_ptr&) { return false; }

}  // namespace kestrune
