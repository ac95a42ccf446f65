/*
 * Runs the preview's timed sequence: look for a cached image, poll for it a limited number of
 * times, pause, then let the loader load a video or archive. componentComplete(), a new item id
 * and being shown again all enter through start(), which cancels whatever timer was pending.
 * Loader signals take the other path, into applyOverlay(), which moves the one video output to the
 * player that matches the current item. Hiding stops both timers and resets the loader.
 */
#include "viewer/ui/LibraryContextMediaPreviewModel.hpp"

#include "media-cache/ui/ZorvaneDiskCachedSharePreview.hpp"
#include "photos/ui/PhotosItemListModel.hpp"
#include "share-model/ui/ShareLibrary.hpp"
#include "viewer/ImmersiveLoadPlan.hpp"
#include "viewer/LibraryContextPreviewSize.hpp"

#include <QMediaPlayer>

namespace kestrune {

LibraryContextMediaPreviewModel::LibraryContextMediaPreviewModel(QObject* parent) : QObject(parent) {
    pollTimer_.setInterval(pollInterval);
    pollTimer_.setTimerType(Qt::PreciseTimer);
    connect(&pollTimer_, &QTimer::timeout, this, &LibraryContextMediaPreviewModel::pollOnce);
    mediaTimer_.setSingleShot(true);
    mediaTimer_.setInterval(mediaDelay);
    mediaTimer_.setTimerType(Qt::PreciseTimer);
    connect(&mediaTimer_, &QTimer::timeout, this, &LibraryContextMediaPreviewModel::startMedia);

    connect(&loader_, &ImmersiveMediaLoader::loadedItemIDChanged, this, &LibraryContextMediaPreviewModel::applyOverlay);
    connect(&loader_, &ImmersiveMediaLoader::isVessaPlayingChanged, this, &LibraryContextMediaPreviewModel::applyOverlay);
    connect(loader_.vessaStill(), &ZorvaneSharePreviewImageSource::currentImageChanged, this,
            &LibraryContextMediaPreviewModel::applyOverlay);
    connect(&loader_, &ImmersiveMediaLoader::videoPlayerChanged, this, [this] {
        watchEnd(loader_.videoPlayer());
        applyOverlay();
    });
    connect(&loader_, &ImmersiveMediaLoader::vessaPlayerChanged, this, [this] {
        watchEnd(loader_.vessaPlayer());
        applyOverlay();
    });
}

LibraryContextMediaPreviewModel::~LibraryContextMediaPreviewModel() {
    pollTimer_.stop();
    mediaTimer_.stop();
    // Cut first, so that any signal the loader itself raises during reset() does not run
    // applyOverlay() on an object being destroyed.
    loader_.disconnect(this);
    loader_.reset();
}

void LibraryContextMediaPreviewModel::componentComplete() {
    complete_ = true;
    start();
}

// Only a changed id restarts the sequence; the same id with other fields just replaces the value
// and announces it. Before componentComplete() nothing starts.
void LibraryContextMediaPreviewModel::setItem(const ZorvaneShareItem& item) {
    const bool restart = item.id != item_.id;
    item_ = item;
    Q_EMIT itemChanged();
    if (!restart) return;
    // The previous item's overlay goes at once: the loader names another item from here on.
    applyOverlay();
    if (complete_) start();
}

void LibraryContextMediaPreviewModel::setItemValue(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<ZorvaneShareItem>()) {
        setItem(value.value<ZorvaneShareItem>());
    } else {
        setItem(zorvaneShareItemFromVariant(value.toMap()));
    }
}

QVariantMap LibraryContextMediaPreviewModel::itemMap() const { return PhotosItemListModel::itemMap(item_); }

void LibraryContextMediaPreviewModel::setShareViewModel(ShareLibrary* model) {
    if (model == share_) return;
    share_ = model;
    Q_EMIT shareViewModelChanged();
}

void LibraryContextMediaPreviewModel::setScreenSize(const QSizeF& size) {
    if (size == screen_) return;
    screen_ = size;
    Q_EMIT previewSizeChanged();
}

QSizeF LibraryContextMediaPreviewModel::previewSize() const {
    const PhotoSize size = contextPreviewSize(cachedAspectRatio_, {screen_.width(), screen_.height()});
    return {size.width, size.height};
}

bool LibraryContextMediaPreviewModel::isArchive() const { return ImmersiveLoadPlan::isVessaArchive(item_); }

bool LibraryContextMediaPreviewModel::overlayMatches() const { return loader_.loadedItemID() == item_.id; }

bool LibraryContextMediaPreviewModel::showsVessaStill() {
    return overlayMatches() && isArchive() && loader_.vessaStill()->hasImage();
}

// Null while the loader still names another item. The archive test comes first, so an archive
// never shows the plain video player, even if its item counts as a video.
QMediaPlayer* LibraryContextMediaPreviewModel::shownPlayer() const {
    if (!overlayMatches()) return nullptr;
    if (isArchive()) return loader_.isVessaPlaying() ? loader_.vessaPlayer() : nullptr;
    return item_.isVideo() ? loader_.videoPlayer() : nullptr;
}

void LibraryContextMediaPreviewModel::setVideoOutput(QObject* output) {
    if (output == videoOutput_) return;
    // Detached only while the player still draws to this output; a different output set on it
    // meanwhile stays.
    if (attached_ && attached_->videoOutput() == videoOutput_) attached_->setVideoOutput(nullptr);
    attached_ = nullptr;
    videoOutput_ = output;
    Q_EMIT videoOutputChanged();
    applyOverlay();
}

void LibraryContextMediaPreviewModel::setShown(bool shown) {
    if (shown == shown_) return;
    shown_ = shown;
    Q_EMIT shownChanged();
    if (!complete_) return;
    if (shown_) {
        start();
        return;
    }
    // The timers stop before the reset, so a media start still waiting cannot load the item again
    // while hidden.
    pollTimer_.stop();
    mediaTimer_.stop();
    loader_.reset();
}

void LibraryContextMediaPreviewModel::start() {
    pollTimer_.stop();
    mediaTimer_.stop();
    pollsDone_ = 0;
    if (!shown_) return;
    // This first lookup is not counted as a round. A miss costs up to 8 rounds of 35 ms, so with
    // the 90 ms pause an uncached video starts loading after about 370 ms, a cached one after 90.
    if (lookUpCachedImage()) {
        waitEnded();
    } else {
        pollTimer_.start();
    }
}

bool LibraryContextMediaPreviewModel::lookUpCachedImage() {
    const std::optional<std::string> account = share_ ? share_->authenticatedAccountID() : std::nullopt;
    QImage image = cachedSharePreviewImage(item_, account);
    const bool found = !image.isNull();
    // Set even when null, which clears the picture of the item before.
    cachedImage_.setImage(std::move(image));
    const auto aspect = cachedSharePreviewAspectRatio(item_, account);
    if (aspect != cachedAspectRatio_) {
        cachedAspectRatio_ = aspect;
        Q_EMIT previewSizeChanged();
    }
    // An image without a known aspect ratio counts as not found, so polling goes on for the ratio
    // that shapes the box.
    return found && cachedAspectRatio_.has_value();
}

void LibraryContextMediaPreviewModel::pollOnce() {
    ++pollsDone_;
    // Without an account memory holds nothing for it; the rounds still run out before the media.
    const bool found = share_ && share_->authenticatedAccountID() && lookUpCachedImage();
    if (found || pollsDone_ >= pollRounds) {
        pollTimer_.stop();
        waitEnded();
    }
}

void LibraryContextMediaPreviewModel::waitEnded() {
    // A still shows only through its picture.
    if (!item_.isVideo() && !isArchive()) return;
    mediaTimer_.start();
}

void LibraryContextMediaPreviewModel::startMedia() {
    // share_ is null when no model was set or it has been destroyed; no media is loaded then.
    if (share_) loader_.load(item_, *share_, true);
}

void LibraryContextMediaPreviewModel::watchEnd(QMediaPlayer* player) {
    if (!player) return;
    // Connected anew for each announced player, so a replaced one may still report its end; the
    // comparison below ignores it.
    connect(player, &QMediaPlayer::mediaStatusChanged, this, [this, player](QMediaPlayer::MediaStatus status) {
        if (status != QMediaPlayer::EndOfMedia) return;
        // Only the archive's own video ends its motion; any other player's end changes nothing.
        if (!isArchive() || !loader_.isVessaPlaying() || player != loader_.vessaPlayer()) return;
        loader_.stopVessa();
    });
}

void LibraryContextMediaPreviewModel::applyOverlay() {
    QMediaPlayer* player = shownPlayer();
    if (player != attached_) {
        // The old player lets go of the output before the new one takes it, so the two do not
        // share it.
        if (attached_ && attached_->videoOutput() == videoOutput_) attached_->setVideoOutput(nullptr);
        attached_ = player;
    }
    if (attached_ && videoOutput_ && attached_->videoOutput() != videoOutput_) attached_->setVideoOutput(videoOutput_);
    // Raised even when the player is the same, since showsVessaStill can change without it.
    Q_EMIT overlayChanged();
}

}  // namespace kestrune

#include "moc_LibraryContextMediaPreviewModel.cpp"
