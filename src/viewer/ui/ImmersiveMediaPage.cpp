#include "viewer/ui/ImmersiveMediaPage.hpp"

namespace kestrune {

ImmersiveMediaPage::ImmersiveMediaPage(QObject* parent) : QObject(parent) {
    connect(&picture_, &ZorvaneSharePreviewImageSource::currentImageChanged, this,
            &ImmersiveMediaPage::pictureChanged);
}

void ImmersiveMediaPage::show(const ZorvaneShareItem& item, QImage image) {
    const bool changed = itemID_ != item.id || name_ != QString::fromStdString(item.displayName()) ||
                         isVideo_ != item.isVideo();
    itemID_ = item.id;
    name_ = QString::fromStdString(item.displayName());
    isVideo_ = item.isVideo();
    picture_.setImage(std::move(image));
    setPlayer(nullptr, false);
    setLoadState(false, false);
    if (changed) Q_EMIT itemChanged();
}

void ImmersiveMediaPage::clear() {
    const bool changed = itemID_.has_value();
    itemID_.reset();
    name_.clear();
    isVideo_ = false;
    picture_.setImage({});
    setPlayer(nullptr, false);
    setLoadState(false, false);
    if (changed) Q_EMIT itemChanged();
}

void ImmersiveMediaPage::setStill(QImage image) { picture_.setImage(std::move(image)); }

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
    Q_EMIT transformChanged();
}

}  // namespace kestrune

#include "moc_ImmersiveMediaPage.cpp"
