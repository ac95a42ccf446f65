/*
 * Previews one item in two stages: first its cached picture, then moving media over it. start()
 * looks the picture up and polls while it or its aspect ratio is missing; when that wait ends,
 * videos and archives are loaded after a delay. The loader's signals lead to applyOverlay(), which
 * gives the video output to the player that may be shown. Work needs a completed component and a
 * shown preview, and an item with another ID starts it over.
 */
#include "viewer/ui/IOSLibraryContextMediaPreviewModel.hpp"

#include "media-cache/ui/ZorvaneDiskCachedSharePreview.hpp"
#include "photos/ui/IOSPhotosItemListModel.hpp"
#include "share-model/ui/IOSShareViewModel.hpp"
#include "viewer/IOSImmersiveLoadPlan.hpp"
#include "viewer/IOSLibraryContextPreviewSize.hpp"

#include <QMediaPlayer>

namespace kestrune {

IOSLibraryContextMediaPreviewModel::IOSLibraryContextMediaPreviewModel(QObject* parent) : QObject(parent) {
    pollTimer_.setInterval(pollInterval);
    pollTimer_.setTimerType(Qt::PreciseTimer);
    connect(&pollTimer_, &QTimer::timeout, this, &IOSLibraryContextMediaPreviewModel::pollOnce);
    mediaTimer_.setSingleShot(true);
    mediaTimer_.setInterval(mediaDelay);
    mediaTimer_.setTimerType(Qt::PreciseTimer);
    connect(&mediaTimer_, &QTimer::timeout, this, &IOSLibraryContextMediaPreviewModel::startMedia);

    connect(&loader_, &IOSImmersiveMediaLoader::loadedItemIDChanged, this, &IOSLibraryContextMediaPreviewModel::applyOverlay);
    connect(&loader_, &IOSImmersiveMediaLoader::isVessaPlayingChanged, this, &IOSLibraryContextMediaPreviewModel::applyOverlay);
    connect(loader_.vessaStill(), &ZorvaneSharePreviewImageSource::currentImageChanged, this,
            &IOSLibraryContextMediaPreviewModel::applyOverlay);
    connect(&loader_, &IOSImmersiveMediaLoader::videoPlayerChanged, this, [this] {
        watchEnd(loader_.videoPlayer());
        applyOverlay();
    });
    connect(&loader_, &IOSImmersiveMediaLoader::vessaPlayerChanged, this, [this] {
        watchEnd(loader_.vessaPlayer());
        applyOverlay();
    });
}

IOSLibraryContextMediaPreviewModel::~IOSLibraryContextMediaPreviewModel() {
    pollTimer_.stop();
    mediaTimer_.stop();
    // Disconnected before the reset, so the loader's own change signals do not run applyOverlay()
    // during teardown.
    loader_.disconnect(this);
    loader_.reset();
}

void IOSLibraryContextMediaPreviewModel::componentComplete() {
    complete_ = true;
    start();
}

void IOSLibraryContextMediaPreviewModel::setItem(const ZorvaneShareItem& item) {
    // New data under the same ID replaces the item but leaves a running poll or load alone.
    const bool restart = item.id != item_.id;
    item_ = item;
    Q_EMIT itemChanged();
    if (!restart) return;
    // The previous item's overlay goes at once: the loader names another item from here on.
    applyOverlay();
    if (complete_) start();
}

void IOSLibraryContextMediaPreviewModel::setItemValue(const QVariant& value) {
    // A value that holds the item type itself is taken directly; any other is read as a map.
    if (value.metaType() == QMetaType::fromType<ZorvaneShareItem>()) {
        setItem(value.value<ZorvaneShareItem>());
    } else {
        setItem(zorvaneShareItemFromVariant(value.toMap()));
    }
}

QVariantMap IOSLibraryContextMediaPreviewModel::itemMap() const { return IOSPhotosItemListModel::itemMap(item_); }

// Restarts nothing: each poll round and startMedia() read share_ afresh, so a wait in progress
// picks up the new model.
void IOSLibraryContextMediaPreviewModel::setShareViewModel(IOSShareViewModel* model) {
    if (model == share_) return;
    share_ = model;
    Q_EMIT shareViewModelChanged();
}

void IOSLibraryContextMediaPreviewModel::setScreenSize(const QSizeF& size) {
    if (size == screen_) return;
    screen_ = size;
    Q_EMIT previewSizeChanged();
}

QSizeF IOSLibraryContextMediaPreviewModel::previewSize() const {
    const PhotoSize size = contextPreviewSize(cachedAspectRatio_, {screen_.width(), screen_.height()});
    return {size.width, size.height};
}

bool IOSLibraryContextMediaPreviewModel::isArchive() const { return IOSImmersiveLoadPlan::isVessaArchive(item_); }

// After a change of item the loader can still name the previous one; its media stays hidden until
// the IDs agree.
bool IOSLibraryContextMediaPreviewModel::overlayMatches() const { return loader_.loadedItemID() == item_.id; }

bool IOSLibraryContextMediaPreviewModel::showsVessaStill() {
    return overlayMatches() && isArchive() && loader_.vessaStill()->hasImage();
}

QMediaPlayer* IOSLibraryContextMediaPreviewModel::shownPlayer() const {
    if (!overlayMatches()) return nullptr;
    // An archive's player counts only while its motion plays; otherwise null leaves the still to
    // be seen.
    if (isArchive()) return loader_.isVessaPlaying() ? loader_.vessaPlayer() : nullptr;
    return item_.isVideo() ? loader_.videoPlayer() : nullptr;
}

void IOSLibraryContextMediaPreviewModel::setVideoOutput(QObject* output) {
    if (output == videoOutput_) return;
    // The output is taken off only if the player still uses it, so one set elsewhere in the
    // meantime stays.
    if (attached_ && attached_->videoOutput() == videoOutput_) attached_->setVideoOutput(nullptr);
    attached_ = nullptr;
    videoOutput_ = output;
    Q_EMIT videoOutputChanged();
    // attached_ is null by now, so this attaches the shown player afresh to the new output.
    applyOverlay();
}

void IOSLibraryContextMediaPreviewModel::setShown(bool shown) {
    if (shown == shown_) return;
    shown_ = shown;
    Q_EMIT shownChanged();
    // Before completion only the flag changes; componentComplete() then honours it through
    // start().
    if (!complete_) return;
    if (shown_) {
        start();
        return;
    }
    pollTimer_.stop();
    mediaTimer_.stop();
    loader_.reset();
}

void IOSLibraryContextMediaPreviewModel::start() {
    pollTimer_.stop();
    mediaTimer_.stop();
    pollsDone_ = 0;
    if (!shown_) return;
    // A picture already in the cache skips the polling and goes straight on to the media delay.
    if (lookUpCachedImage()) {
        waitEnded();
    } else {
        pollTimer_.start();
    }
}

bool IOSLibraryContextMediaPreviewModel::lookUpCachedImage() {
    const std::optional<std::string> account = share_ ? share_->authenticatedAccountID() : std::nullopt;
    QImage image = cachedSharePreviewImage(item_, account);
    // Must be read before the move below, which may leave the image empty.
    const bool found = !image.isNull();
    cachedImage_.setImage(std::move(image));
    const auto aspect = cachedSharePreviewAspectRatio(item_, account);
    if (aspect != cachedAspectRatio_) {
        cachedAspectRatio_ = aspect;
        Q_EMIT previewSizeChanged();
    }
    // A picture without a known aspect ratio counts as not found, so polling goes on until both
    // are there or the rounds run out.
    return found && cachedAspectRatio_.has_value();
}

void IOSLibraryContextMediaPreviewModel::pollOnce() {
    // start() has already looked once, so with pollRounds at 5 and an account there are up to six
    // lookups before the media gets its turn regardless.
    ++pollsDone_;
    // Without an account memory holds nothing for it; the rounds still run out before the media.
    const bool found = share_ && share_->authenticatedAccountID() && lookUpCachedImage();
    if (found || pollsDone_ >= pollRounds) {
        pollTimer_.stop();
        waitEnded();
    }
}

void IOSLibraryContextMediaPreviewModel::waitEnded() {
    // A still shows only through its picture.
    if (!item_.isVideo() && !isArchive()) return;
    mediaTimer_.start();
}

void IOSLibraryContextMediaPreviewModel::startMedia() {
    if (share_) loader_.load(item_, *share_, true);
}

void IOSLibraryContextMediaPreviewModel::watchEnd(QMediaPlayer* player) {
    if (!player) return;
    // The captured player is only compared, never dereferenced, so a signal from a replaced player
    // is recognised and ignored.
    connect(player, &QMediaPlayer::mediaStatusChanged, this, [this, player](QMediaPlayer::MediaStatus status) {
        if (status != QMediaPlayer::EndOfMedia) return;
        // Only the archive's own video ends its motion; any other player's end changes nothing.
        if (!isArchive() || !loader_.isVessaPlaying() || player != loader_.vessaPlayer()) return;
        loader_.stopVessa();
    });
}

void IOSLibraryContextMediaPreviewModel::applyOverlay() {
    QMediaPlayer* player = shownPlayer();
    if (player != attached_) {
        // The old player lets go before the new one takes over, so two players do not share one
        // output.
        if (attached_ && attached_->videoOutput() == videoOutput_) attached_->setVideoOutput(nullptr);
        attached_ = player;
    }
    // Player and output can arrive in either order; whichever comes last joins them here, and
    // repeated calls find them already joined.
    if (attached_ && videoOutput_ && attached_->videoOutput() != videoOutput_) attached_->setVideoOutput(videoOutput_);
    Q_EMIT overlayChanged();
}

}  // namespace kestrune
