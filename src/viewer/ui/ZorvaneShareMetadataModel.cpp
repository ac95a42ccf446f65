/*
 * Feeds a metadata sheet from three sources: a File section built from the item and its path,
 * sections read from a local file, and the remote block. Setters store their value, renew what
 * depends on it and signal the change. Local reads and the remote block wait for
 * componentComplete(), so properties set while QML builds the object cause no work of their own.
 * Local reads go through one runner, whose handlers fill the section list or the error text. While
 * a media loader is set, holds on the files in use are renewed whenever a path or the loader
 * changes.
 */
#include "viewer/ui/ZorvaneShareMetadataModel.hpp"

#include "media-cache/ui/ZorvaneDiskCachedSharePreview.hpp"
#include "share-model/ui/ShareLibrary.hpp"
#include "viewer/ZorvaneLocalMetadataRead.hpp"
#include "viewer/ZorvaneMetadataBuilders.hpp"
#include "viewer/ui/ImmersiveMediaLoader.hpp"
#include "vessa/VessaErrors.hpp"

namespace kestrune {

namespace fs = std::filesystem;

namespace {

// Converts a QML URL to a path; an empty URL or one that isn't a local file, such as an https one,
// counts as no file.
std::optional<fs::path> localPath(const QUrl& url) {
    if (url.isEmpty() || !url.isLocalFile()) return std::nullopt;
    const QString file = url.toLocalFile();
    if (file.isEmpty()) return std::nullopt;
    return fs::path(file.toStdString());
}

// The reverse of localPath(): no path becomes an empty URL, which localPath() reads back as no
// path.
QUrl fileURL(const std::optional<fs::path>& path) {
    return path ? QUrl::fromLocalFile(QString::fromStdString(path->string())) : QUrl();
}

}  // namespace

ZorvaneShareMetadataModel::ZorvaneShareMetadataModel(QObject* parent)
    : QObject(parent), reader_(readLocalMetadataSections), fileSection_(this), sections_(this), remote_(this) {
    // Fills the File section from the start, even if no setter ever runs.
    refreshFileSection();
}

ZorvaneShareMetadataModel::~ZorvaneShareMetadataModel() = default;

void ZorvaneShareMetadataModel::componentComplete() {
    // Set first, because updateRemote() activates the remote block only when it is true. From here
    // on setLocalURL() starts reads itself.
    complete_ = true;
    updateRemote();
    startLocalRead();
}

void ZorvaneShareMetadataModel::setItem(const ZorvaneShareItem& item) {
    if (item == item_) return;
    item_ = item;
    // Only a new local file reads again; the item alone changes the File section and the remote block.
    refreshFileSection();
    remote_.setItem(item_);
    Q_EMIT itemChanged();
}

QVariant ZorvaneShareMetadataModel::itemValue() const { return QVariant::fromValue(item_); }

void ZorvaneShareMetadataModel::setItemValue(const QVariant& value) {
    // A value that already wraps the C++ item is taken as it is; anything else is read as a map of
    // fields, as a JavaScript object arrives.
    if (value.metaType() == QMetaType::fromType<ZorvaneShareItem>()) {
        setItem(value.value<ZorvaneShareItem>());
    } else {
        setItem(zorvaneShareItemFromVariant(value.toMap()));
    }
}

void ZorvaneShareMetadataModel::setLocalURL(const std::optional<fs::path>& localURL) {
    if (localURL == localURL_) return;
    localURL_ = localURL;
    // The hold on the new file is taken before the read below starts, so the file is held while it
    // is read.
    takeHolds();
    refreshFileSection();
    Q_EMIT localURLChanged();
    updateRemote();
    if (complete_) startLocalRead();
}

QUrl ZorvaneShareMetadataModel::localURLValue() const { return fileURL(localURL_); }

void ZorvaneShareMetadataModel::setLocalURLValue(const QUrl& url) { setLocalURL(localPath(url)); }

void ZorvaneShareMetadataModel::setVessaResources(const std::optional<VessaPlaybackResources>& resources) {
    setStagedFiles(resources ? std::optional(resources->photoURL) : std::nullopt,
                   resources ? std::optional(resources->videoURL) : std::nullopt);
}

// Starts no read: a read takes the pair as it stands when it starts.
void ZorvaneShareMetadataModel::setStagedFiles(const std::optional<fs::path>& photo,
                                               const std::optional<fs::path>& video) {
    if (photo == vessaPhoto_ && video == vessaVideo_) return;
    vessaPhoto_ = photo;
    vessaVideo_ = video;
    takeHolds();
    Q_EMIT vessaResourcesChanged();
}

std::optional<VessaPlaybackResources> ZorvaneShareMetadataModel::vessaResources() const {
    // Both files or none: half a staging is none.
    if (!vessaPhoto_ || !vessaVideo_) return std::nullopt;
    return VessaPlaybackResources{*vessaPhoto_, *vessaVideo_};
}

QUrl ZorvaneShareMetadataModel::vessaPhotoURL() const { return fileURL(vessaPhoto_); }

QUrl ZorvaneShareMetadataModel::vessaVideoURL() const { return fileURL(vessaVideo_); }

// QML sets the two files one at a time, so each setter passes the other's current value. With only
// the photo set, vessaResources() is empty and no staging is held; the second call completes the
// pair and takes the hold.
void ZorvaneShareMetadataModel::setVessaPhotoURL(const QUrl& url) { setStagedFiles(localPath(url), vessaVideo_); }

void ZorvaneShareMetadataModel::setVessaVideoURL(const QUrl& url) { setStagedFiles(vessaPhoto_, localPath(url)); }

ShareLibrary* ZorvaneShareMetadataModel::shareViewModel() const { return share_; }

void ZorvaneShareMetadataModel::setShareViewModel(ShareLibrary* model) {
    if (share_ == model) return;
    share_ = model;
    // Handed over before updateRemote(), so that if the block becomes active there, it has the
    // model it loads through.
    remote_.setShareViewModel(model);
    Q_EMIT shareViewModelChanged();
    updateRemote();
}

void ZorvaneShareMetadataModel::setMediaLoader(ImmersiveMediaLoader* loader) {
    if (loader_ == loader) return;
    loader_ = loader;
    takeHolds();
    Q_EMIT mediaLoaderChanged();
}

void ZorvaneShareMetadataModel::keepHolds(std::vector<ImmersiveMediaFiles::Hold> holds) {
    // Kept apart from loaderHolds_, which takeHolds() replaces, so the holds given here outlast a
    // change of file or loader.
    for (auto& hold : holds) openerHolds_.push_back(std::move(hold));
}

void ZorvaneShareMetadataModel::takeHolds() {
    // The new holds first, so a file kept across the change is never let go of in between.
    std::vector<ImmersiveMediaFiles::Hold> holds;
    if (loader_) {
        if (localURL_) holds.push_back(loader_->hold(*localURL_));
        // The loader removes an archive's staging as one folder.
        if (const auto resources = vessaResources()) holds.push_back(loader_->hold(resources->photoURL.parent_path()));
    }
    // The swap leaves the old holds in the local vector, which releases them on return. Without a
    // loader the new set is empty, so all earlier loader holds go.
    loaderHolds_.swap(holds);
}

void ZorvaneShareMetadataModel::refreshFileSection() {
    // Always one section, with or without a local file; setSections() ignores it when nothing
    // changed.
    fileSection_.setSections({fileMetadataSection(item_, localURL_)});
}

// The order decides: a failed read also leaves the list empty, so the error is tested before
// Empty, and a read in progress is tested before Empty because its list was just cleared. Sections
// on show need no status and give None.
ZorvaneShareMetadataModel::LocalStatus ZorvaneShareMetadataModel::localStatus() const {
    if (!localURL_) return LocalStatus::None;
    if (errorMessage_) return LocalStatus::Failed;
    if (isReadingLocal_) return LocalStatus::Reading;
    if (sections_.count() == 0) return LocalStatus::Empty;
    return LocalStatus::None;
}

QString ZorvaneShareMetadataModel::localStatusText() const {
    switch (localStatus()) {
    // Failed is returned only while errorMessage_ is set, so the dereference is valid.
    case LocalStatus::Failed: return QString::fromStdString(*errorMessage_);
    case LocalStatus::Reading: return QString::fromUtf8(readingText);
    case LocalStatus::Empty: return QString::fromUtf8(emptyText);
    case LocalStatus::None: break;
    }
    return {};
}

void ZorvaneShareMetadataModel::updateRemote() {
    // The item goes in before activation, so the load that activation starts is for the current
    // item and not an earlier one.
    remote_.setItem(item_);
    remote_.setActive(complete_ && showsRemoteDetails());
    Q_EMIT remoteShownChanged();
}

void ZorvaneShareMetadataModel::startLocalRead() {
    if (!localURL_) {
        // Nothing to read; the older read's answer is dropped, and it changes nothing here.
        runner_.abandon();
        return;
    }
    // Clears the last result before the new read, so one file's sections or error never show for
    // another; localStatus() then gives Reading.
    sections_.setSections({});
    errorMessage_.reset();
    isReadingLocal_ = true;
    ++localReadCount_;
    Q_EMIT localStateChanged();

    OperationRunner::Handlers<std::vector<ZorvaneMetadataSection>> handlers;
    handlers.succeeded = [this](std::vector<ZorvaneMetadataSection> sections) {
        sections_.setSections(std::move(sections));
        isReadingLocal_ = false;
        Q_EMIT localStateChanged();
    };
    handlers.failed = [this](std::exception_ptr error) {
        errorMessage_ = localizedDescription(error);
        isReadingLocal_ = false;
        Q_EMIT localStateChanged();
    };
    // A stopped read was superseded or the sheet is going: the newer read says what shows.
    runner_.start<std::vector<ZorvaneMetadataSection>>(
        [reader = reader_, item = item_, url = *localURL_, resources = vessaResources()](OperationScope&) {
            return reader(item, url, resources);
        },
        std::move(handlers));
}

}  // namespace kestrune

#include "moc_ZorvaneShareMetadataModel.cpp"
