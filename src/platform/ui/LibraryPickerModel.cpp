/*
 * Lists library assets as selectable rows and keeps the user's picks and the tiles' thumbnails.
 * present() empties the rows and starts readListing() on the runner; the result comes back through
 * adoptListing(), which publishes it only while the picker is still shown. toggle() edits
 * selection_, whose order gives the pick numbers, and confirm() and cancel() both end in close().
 * Thumbnails run beside this: retained_ counts the tiles holding an identifier, requests_
 * remembers the decode asked for it, and finished images go to thumbnails_.
 */
#include "platform/ui/LibraryPickerModel.hpp"

#include <algorithm>

namespace kestrune {

namespace {

// About 250 thumbnails of the usual shape; a long scroll evicts the oldest.
constexpr int kThumbnailCacheBytes = 48 << 20;

bool allowsAccess(PhotoAuthorizationStatus status) {
    return status == PhotoAuthorizationStatus::authorized || status == PhotoAuthorizationStatus::limited;
}

}  // namespace

LibraryPickerModel::LibraryPickerModel(Kind kind, const PhotoLibrary& library, PhotoImageManager& images,
                                       QObject* parent)
    : QAbstractListModel(parent),
      kind_(kind),
      limit_(kind == Kind::livePhotos ? kLivePhotoLimit : 0),
      library_(library),
      images_(images) {
    // The cache's cost is counted in bytes, matching what storeThumbnail() passes. At four bytes a
    // pixel a full 256 by 256 thumbnail costs 262,144, so 192 of those fit.
    thumbnails_.setMaxCost(kThumbnailCacheBytes);
}

LibraryPickerModel::~LibraryPickerModel() {
    // No decode may report back into a model that is going.
    cancelThumbnailRequests();
}

int LibraryPickerModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

QVariant LibraryPickerModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
    const Item& item = items_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case LocalIdentifierRole: return item.identifier;
        case Qt::DisplayRole:
        case TitleRole: return item.title;
        case SelectionNumberRole: {
            const auto found = std::find(selection_.begin(), selection_.end(), item.identifier);
            // The number is the position in selection_ plus one, and 0 means not picked. With A,
            // B, C picked in that order, B answers 2. Nothing is stored per row, so a change in
            // selection_ must be announced for each row whose number moves.
            return found == selection_.end() ? 0 : static_cast<int>(found - selection_.begin()) + 1;
        }
        case IsVideoRole: return item.isVideo;
        default: return {};
    }
}

QHash<int, QByteArray> LibraryPickerModel::roleNames() const {
    return {{LocalIdentifierRole, "localIdentifier"},
            {TitleRole, "title"},
            {SelectionNumberRole, "selectionNumber"},
            {IsVideoRole, "isVideo"}};
}

QString LibraryPickerModel::title() const {
    return kind_ == Kind::livePhotos ? QStringLiteral("Live Photos") : QStringLiteral("Photos and Videos");
}

QString LibraryPickerModel::selectionText() const {
    if (selection_.empty()) {
        if (kind_ == Kind::livePhotos) return QStringLiteral("Select up to %1 Live Photos.").arg(selectionLimit());
        return selectionLimit() > 0 ? QStringLiteral("Select up to %1 photos and videos.").arg(selectionLimit())
                                    : QStringLiteral("Select photos and videos.");
    }
    if (selectionLimit() > 0) return QStringLiteral("%1 of %2 selected").arg(selectedCount()).arg(selectionLimit());
    return QStringLiteral("%1 selected").arg(selectedCount());
}

void LibraryPickerModel::setSelectionLimit(int limit) {
    // Negative limits become 0, which means no limit.
    limit = std::max(0, limit);
    if (limit == limit_) return;
    limit_ = limit;
    // The limit is part of selectionText, which is notified through selectionChanged.
    Q_EMIT selectionChanged();
}

QStringList LibraryPickerModel::selectedIdentifiers() const {
    return QStringList(selection_.begin(), selection_.end());
}

void LibraryPickerModel::present() {
    if (presented_) return;
    presented_ = true;
    selection_.clear();
    setNotice({});
    setEmptyText({});
    // The old rows go at once, inside a reset, so views do not show the previous listing while the
    // new one is read. rows_ holds indexes into items_ and must be cleared with it.
    beginResetModel();
    items_.clear();
    rows_.clear();
    endResetModel();
    // A thumbnail may have been edited since; the assets are read anew as well.
    thumbnails_.clear();
    setLoading(true);
    Q_EMIT presentedChanged();
    Q_EMIT selectionChanged();
    runner_.start<Listing>([this](OperationScope&) { return readListing(); },
                           OperationRunner::Handlers<Listing>{
                               [this](Listing listing) { adoptListing(std::move(listing)); },
                               [this](std::exception_ptr) { adoptListing(Listing{}); },
                               [this] { setLoading(false); },
                               {},
                           });
}

// Runs off the main thread, so it reads only kind_ and library_ and returns its result by value;
// the model's other members are left to adoptListing().
LibraryPickerModel::Listing LibraryPickerModel::readListing() const {
    Listing listing;
    listing.accessAllowed = allowsAccess(library_.authorizationStatus());
    std::vector<PhotoAsset> assets = library_.fetchAllAssets();
    // Newest first: the first screen shows what was taken last.
    std::reverse(assets.begin(), assets.end());
    for (auto& asset : assets) {
        // Checked for each asset because a large library makes this loop long, with a resources()
        // lookup for each asset kept.
        checkCancellation();
        const bool wanted = kind_ == Kind::livePhotos ? asset.isLivePhoto()
                                                      : asset.mediaType == PhotoMediaType::image ||
                                                            asset.mediaType == PhotoMediaType::video;
        if (!wanted) continue;
        Item item;
        item.identifier = QString::fromStdString(asset.localIdentifier);
        item.isVideo = asset.mediaType == PhotoMediaType::video;
        // Named as the file the pick delivers.
        if (const auto resource = currentResource(asset, library_.resources(asset))) {
            item.title = QString::fromStdString(resource->originalFilename);
        }
        // Moved last, since the lines above still read from asset.
        item.asset = std::move(asset);
        listing.items.push_back(std::move(item));
    }
    return listing;
}

void LibraryPickerModel::adoptListing(Listing listing) {
    setLoading(false);
    // A listing that arrives after the picker was closed is dropped. The loading flag is cleared
    // before this, so it does not depend on the outcome.
    if (!presented_) return;
    beginResetModel();
    items_ = std::move(listing.items);
    rows_.clear();
    // Maps identifiers back to rows, which toggle() needs to announce renumbered picks and
    // retainThumbnail() needs to find the asset.
    for (std::size_t row = 0; row < items_.size(); ++row) rows_.insert(items_[row].identifier, static_cast<int>(row));
    endResetModel();
    if (!items_.empty()) {
        setEmptyText({});
    } else if (!listing.accessAllowed) {
        setEmptyText(QStringLiteral("Kestrune has no access to the photo library."));
    } else {
        setEmptyText(kind_ == Kind::livePhotos ? QStringLiteral("There are no Live Photos in the library.")
                                               : QStringLiteral("There are no photos or videos in the library."));
    }
}

void LibraryPickerModel::toggle(int row) {
    if (!presented_ || row < 0 || row >= rowCount()) return;
    const QString identifier = items_[static_cast<std::size_t>(row)].identifier;
    const auto numberChanged = [this](int changed) {
        // The -1 used for an identifier without a row is skipped here.
        if (changed >= 0) Q_EMIT dataChanged(index(changed), index(changed), {SelectionNumberRole});
    };
    const auto found = std::find(selection_.begin(), selection_.end(), identifier);
    // Unpicking closes the gap in the numbers. With A, B, C, D picked, unpicking B leaves C going
    // from 3 to 2 and D from 4 to 3, so B's row and both of theirs are announced.
    if (found != selection_.end()) {
        // Every pick after this one moves up a number.
        const std::vector<QString> moved(found + 1, selection_.end());
        // The later picks are copied before this because erasing invalidates iterators from found
        // onward. The signals follow it because data() works out numbers from selection_ as it
        // stands.
        selection_.erase(found);
        setNotice({});
        numberChanged(row);
        for (const QString& other : moved) numberChanged(rows_.value(other, -1));
    } else {
        // Only adding is limited, so at the limit a pick can still be removed. With a limit of 2
        // and two picks, a third is refused and selection_ stays as it was.
        if (selectionLimit() > 0 && selectedCount() >= selectionLimit()) {
            setNotice(QStringLiteral("You can select up to %1 items.").arg(selectionLimit()));
            return;
        }
        selection_.push_back(identifier);
        setNotice({});
        numberChanged(row);
    }
    Q_EMIT selectionChanged();
}

void LibraryPickerModel::confirm() {
    if (!canConfirm()) return;
    // Copied before close(), which clears selection_.
    const QStringList identifiers = selectedIdentifiers();
    close();
    Q_EMIT picked(identifiers);
}

void LibraryPickerModel::cancel() {
    if (!presented_) return;
    close();
}

void LibraryPickerModel::close() {
    runner_.cancel();
    // Set before any signal goes out, so listeners already see the picker closed and
    // adoptListing() ignores a late result.
    presented_ = false;
    selection_.clear();
    setNotice({});
    setLoading(false);
    Q_EMIT presentedChanged();
    Q_EMIT selectionChanged();
    // The rows stay in items_ until the next present(), so each one has to be told that its number
    // is now 0. The guard is needed because an empty list has no first or last row to name.
    if (!items_.empty()) Q_EMIT dataChanged(index(0), index(rowCount() - 1), {SelectionNumberRole});
}

QImage LibraryPickerModel::thumbnail(const QString& localIdentifier) const {
    const QImage* image = thumbnails_.object(localIdentifier);
    return image ? *image : QImage();
}

void LibraryPickerModel::retainThumbnail(const QString& localIdentifier) {
    // Only the first holder can start a decode; later ones raise the count and share its result.
    // The count goes up even when the image is cached, so that each release has a hold to match.
    if (++retained_[localIdentifier] > 1 || thumbnails_.contains(localIdentifier)) return;
    if (requests_.contains(localIdentifier)) return;
    const auto row = rows_.constFind(localIdentifier);
    // An identifier without a row has no asset to decode, yet its hold stays counted. Videos below
    // are treated the same way.
    if (row == rows_.cend()) return;
    const Item& item = items_[static_cast<std::size_t>(*row)];
    if (item.isVideo) return;
    // The handler runs on a decoding thread and only posts; the post is dropped with the model.
    MainExecutor& main = runner_.executor();
    requests_.insert(localIdentifier,
                     images_.requestImage(item.asset, QSize(kThumbnailPixels, kThumbnailPixels),
                                          [this, &main, localIdentifier](const QImage& image) {
                                              main.post([this, localIdentifier, image] {
                                                  storeThumbnail(localIdentifier, image);
                                              });
                                          }));
}

void LibraryPickerModel::releaseThumbnail(const QString& localIdentifier) {
    const auto retained = retained_.find(localIdentifier);
    // With two tiles holding the same identifier, the first release takes the count from 2 to 1
    // and stops here; the second reaches 0 and goes on to cancel. Releasing something not held
    // does nothing.
    if (retained == retained_.end() || --*retained > 0) return;
    retained_.erase(retained);
    const auto request = requests_.find(localIdentifier);
    if (request == requests_.end()) return;
    // The entry remains after its decode has finished, so this may name a completed request, which
    // LibraryImageManager ignores. If the handler is running, that manager waits for it; the
    // handler only posts to the main thread, so the wait is short.
    images_.cancelImageRequest(*request);
    requests_.erase(request);
}

void LibraryPickerModel::storeThumbnail(const QString& localIdentifier, const QImage& image) {
    // A thumbnail no tile shows any more is not kept: its request was cancelled, this post was
    // already on its way.
    if (!retained_.contains(localIdentifier)) return;
    const qsizetype bytes = image.sizeInBytes();
    // QCache takes ownership of the new image and may evict others to make room. The cost is at
    // least 1, so even an empty image counts against the limit.
    thumbnails_.insert(localIdentifier, new QImage(image), static_cast<int>(std::max<qsizetype>(1, bytes)));
    Q_EMIT thumbnailReady(localIdentifier);
}

void LibraryPickerModel::cancelThumbnailRequests() {
    // The handlers capture this model, so the destructor relies on each cancel keeping its handler
    // from running afterwards.
    for (const auto request : std::as_const(requests_)) images_.cancelImageRequest(request);
    requests_.clear();
}

void LibraryPickerModel::setNotice(const QString& notice) {
    // Signals only on a real change, and only after the value is stored, so a listener reading it
    // back gets the new one. The two setters below do the same.
    if (notice_ == notice) return;
    notice_ = notice;
    Q_EMIT noticeChanged();
}

void LibraryPickerModel::setLoading(bool loading) {
    if (loading_ == loading) return;
    loading_ = loading;
    Q_EMIT loadingChanged();
}

void LibraryPickerModel::setEmptyText(const QString& text) {
    if (emptyText_ == text) return;
    emptyText_ = text;
    Q_EMIT emptyTextChanged();
}

}  // namespace kestrune

#include "moc_LibraryPickerModel.cpp"
