/*
 * Keeps the viewer's shared state behind setters that check for change: a setter returns silently
 * when the new value equals the stored one, and otherwise stores it before emitting, so a listener
 * that reads back sees the new value. Optional paths are handed out as URLs, with an empty URL
 * standing for no file. clearMedia() goes through the same setters, so whatever is already clear
 * stays silent.
 */
#include "viewer/ui/ImmersiveBridge.hpp"

#include <QMediaPlayer>

namespace kestrune {

namespace {

QUrl fileURL(const std::optional<std::filesystem::path>& path) {
    return path ? QUrl::fromLocalFile(QString::fromStdString(path->string())) : QUrl();
}

bool sameResources(const std::optional<VessaPlaybackResources>& a, const std::optional<VessaPlaybackResources>& b) {
    // Past this check both sides have a value or both lack one, so testing a alone is enough
    // before b is read; two absent values count as equal.
    if (a.has_value() != b.has_value()) return false;
    return !a || (a->photoURL == b->photoURL && a->videoURL == b->videoURL);
}

}  // namespace

ImmersiveBridge::ImmersiveBridge(int currentIndex, QObject* parent) : QObject(parent), currentIndex_(currentIndex) {}

void ImmersiveBridge::setCurrentIndex(int index) {
    if (index == currentIndex_) return;
    currentIndex_ = index;
    Q_EMIT currentIndexChanged();
}

void ImmersiveBridge::setChromeVisible(bool visible) {
    if (visible == chromeVisible_) return;
    chromeVisible_ = visible;
    Q_EMIT chromeVisibleChanged();
}

QUrl ImmersiveBridge::localURLText() const { return fileURL(localURL_); }

void ImmersiveBridge::setLocalURL(std::optional<std::filesystem::path> url) {
    if (url == localURL_) return;
    localURL_ = std::move(url);
    Q_EMIT localURLChanged();
}

QUrl ImmersiveBridge::vessaPhotoURL() const {
    return vessaResources_ ? fileURL(vessaResources_->photoURL) : QUrl();
}

void ImmersiveBridge::setVessaResources(std::optional<VessaPlaybackResources> resources) {
    if (sameResources(resources, vessaResources_)) return;
    vessaResources_ = std::move(resources);
    Q_EMIT vessaResourcesChanged();
}

void ImmersiveBridge::setVideoPlayer(QMediaPlayer* player) {
    if (player == videoPlayer_) return;
    videoPlayer_ = player;
    Q_EMIT videoPlayerChanged();
}

void ImmersiveBridge::setVideoMuted(bool muted) {
    if (muted == videoMuted_) return;
    videoMuted_ = muted;
    Q_EMIT videoMutedChanged();
}

void ImmersiveBridge::dismiss() {
    if (dismissAction_) dismissAction_();
}

void ImmersiveBridge::toggleMute() {
    if (toggleMuteAction_) toggleMuteAction_();
}

void ImmersiveBridge::clearMedia() {
    setLocalURL(std::nullopt);
    setVessaResources(std::nullopt);
    setVideoPlayer(nullptr);
    // Muted is also the starting value, so a page that was never unmuted announces nothing here.
    setVideoMuted(true);
}

}  // namespace kestrune

#include "moc_ImmersiveBridge.cpp"
