/*
 * Keeps what one pager page draws and tells QML when it changes. The still with its copy, the
 * page's pixel size and the transform's scale all feed choosePicture(), which picks the image
 * again when one of them changes. show() and clear() go through the same setters as later updates,
 * so a page that changes item also drops its old player and load state. They send itemChanged
 * last, once the rest is in place.
 */
#include "viewer/ui/ImmersiveMediaPage.hpp"

namespace kestrune {

ImmersiveMediaPage::ImmersiveMediaPage(QObject* parent) : QObject(parent) {
    connect(&picture_, &ZorvaneSharePreviewImageSource::currentImageChanged, this,
            &ImmersiveMediaPage::pictureChanged);
}

void ImmersiveMediaPage::show(const ZorvaneShareItem& item, QImage image) {
    // Compared before the fields are overwritten; the same item shown again with another image
    // sends no itemChanged.
    const bool changed = itemID_ != item.id || name_ != QString::fromStdString(item.displayName()) ||
                         isVideo_ != item.isVideo();
    itemID_ = item.id;
    name_ = QString::fromStdString(item.displayName());
    isVideo_ = item.isVideo();
    setStill(std::move(image));
    setPlayer(nullptr, false);
    setLoadState(false, false);
    if (changed) Q_EMIT itemChanged();
}

void ImmersiveMediaPage::clear() {
    const bool changed = itemID_.has_value();
    itemID_.reset();
    name_.clear();
    isVideo_ = false;
    setStill({});
    setPlayer(nullptr, false);
    setLoadState(false, false);
    if (changed) Q_EMIT itemChanged();
}

void ImmersiveMediaPage::setStill(QImage image, QImage screenCopy) {
    still_ = std::move(image);
    // A copy does not outlive its still: without a still it is dropped too, so choosePicture()
    // cannot draw it alone.
    screenCopy_ = still_.isNull() ? QImage() : std::move(screenCopy);
    choosePicture();
}

void ImmersiveMediaPage::setPixelSize(QSizeF pixels) {
    if (pixels == pixelSize_) return;
    pixelSize_ = pixels;
    choosePicture();
}

bool ImmersiveMediaPage::copySuffices(QSize copySize, QSize stillSize, QSizeF pagePixels, double scale) {
    // Written as !(scale > 0) so that NaN is turned away too.
    if (copySize.isEmpty() || stillSize.isEmpty() || pagePixels.isEmpty() || !(scale > 0)) return false;
    // A 4000x3000 still in a 1000x1000 page takes 1000x750, so a copy of that size suffices at
    // scale 1; at scale 2 it would need 2000x1500, and the still is drawn.
    const QSizeF onScreen = QSizeF(stillSize).scaled(pagePixels, Qt::KeepAspectRatio) * scale;
    // Half a pixel of slack for the rounding of the copy's own size.
    return copySize.width() + 0.5 >= onScreen.width() && copySize.height() + 0.5 >= onScreen.height();
}

void ImmersiveMediaPage::choosePicture() {
    const bool copy = !screenCopy_.isNull() &&
                      copySuffices(screenCopy_.size(), still_.size(), pixelSize_, transform_.scale);
    picture_.setImage(copy ? screenCopy_ : still_);
}

void ImmersiveMediaPage::setPlayer(QMediaPlayer* player, bool visible) {
    if (player == player_ && visible == playerVisible_) return;
    // A player draws into one output only: the page it leaves lets go of it.
    if (player_ && player_ != player && player_->videoOutput() == videoOutput_) player_->setVideoOutput(nullptr);
    player_ = player;
    playerVisible_ = visible;
    if (player_ && videoOutput_) player_->setVideoOutput(videoOutput_);
    Q_EMIT playerChanged();
}

void ImmersiveMediaPage::setVideoOutput(QObject* output) {
    if (output == videoOutput_) return;
    videoOutput_ = output;
    if (player_) player_->setVideoOutput(videoOutput_);
    Q_EMIT videoOutputChanged();
}

void ImmersiveMediaPage::setLoadState(bool busy, bool failed, QString failureText) {
    if (busy == busy_ && failed == failed_ && failureText == failureText_) return;
    busy_ = busy;
    failed_ = failed;
    failureText_ = std::move(failureText);
    Q_EMIT loadStateChanged();
}

void ImmersiveMediaPage::setAlpha(double alpha) {
    if (alpha == alpha_) return;
    alpha_ = alpha;
    Q_EMIT alphaChanged();
}

void ImmersiveMediaPage::setTransform(const ImmersivePageTransform& transform) {
    if (transform == transform_) return;
    transform_ = transform;
    choosePicture();
    Q_EMIT transformChanged();
}

}  // namespace kestrune

#include "moc_ImmersiveMediaPage.cpp"
