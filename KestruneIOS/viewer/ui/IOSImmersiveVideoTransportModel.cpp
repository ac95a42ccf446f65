/*
 * Feeds a video scrubber with the player's position, duration, mute state and scrub speed. While
 * the bridge has a player, a timer runs refresh(), which caches the duration and shown position
 * and signals when either differs. A drag goes through scrubChanged() and finishes in
 * scrubEnded(), which may seek. Both work on the cached values in seconds, while the player counts
 * in milliseconds.
 */
#include "viewer/ui/IOSImmersiveVideoTransportModel.hpp"

#include <cmath>

namespace kestrune {

IOSImmersiveVideoTransportModel::IOSImmersiveVideoTransportModel(IOSImmersiveBridge* bridge, QObject* parent)
    : QObject(parent), bridge_(bridge) {
    ticks_.setInterval(refreshInterval);
    connect(&ticks_, &QTimer::timeout, this, &IOSImmersiveVideoTransportModel::refresh);
    connect(bridge, &IOSImmersiveBridge::videoPlayerChanged, this, &IOSImmersiveVideoTransportModel::playerChanged);
    connect(bridge, &IOSImmersiveBridge::videoMutedChanged, this, &IOSImmersiveVideoTransportModel::mutedChanged);
    // Takes up a player the bridge already has, as the signal reports only later changes.
    playerChanged();
}

QString IOSImmersiveVideoTransportModel::speedLabel() const {
    const auto label = scrub_.visibleSpeedLabel();
    return label ? QString::fromStdString(*label) : QString();
}

QString IOSImmersiveVideoTransportModel::muteSymbol() const {
    return isMuted() ? QStringLiteral("speaker.slash.fill") : QStringLiteral("speaker.wave.2.fill");
}

QString IOSImmersiveVideoTransportModel::muteAccessibleName() const {
    return isMuted() ? QStringLiteral("Unmute Video") : QStringLiteral("Mute Video");
}

QString IOSImmersiveVideoTransportModel::timeText(double seconds) {
    // NaN, infinite, zero and negative seconds count as 0 and read "0:00"; fractions are cut off,
    // not rounded.
    const auto whole = std::isfinite(seconds) && seconds > 0 ? static_cast<long long>(std::floor(seconds)) : 0LL;
    const auto pad = [](long long value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    // 3725.9 seconds becomes 3725, with 1 hour, 3725 / 60 % 60 = 2 minutes and 5 seconds:
    // "1:02:05". Below an hour the minutes are not padded, so 65 gives "1:05".
    if (whole >= 3600) return QStringLiteral("%1:%2:%3").arg(whole / 3600).arg(pad(whole / 60 % 60), pad(whole % 60));
    return QStringLiteral("%1:%2").arg(whole / 60).arg(pad(whole % 60));
}

void IOSImmersiveVideoTransportModel::playerChanged() {
    QMediaPlayer* player = bridge_ ? bridge_->videoPlayer() : nullptr;
    // A repeated report of the same player must not end a scrub in progress.
    if (player == player_) return;
    player_ = player;
    // A scrub of another player has nothing to seek.
    const bool wasScrubbing = scrub_.isScrubbing();
    scrub_ = IOSImmersiveScrub();
    if (wasScrubbing) Q_EMIT scrubStateChanged();
    if (player_) ticks_.start();
    else ticks_.stop();
    refresh();
}

double IOSImmersiveVideoTransportModel::playerDuration() const {
    return player_ ? IOSImmersiveScrub::usableDuration(static_cast<double>(player_->duration()) / 1000) : 0;
}

double IOSImmersiveVideoTransportModel::playerPosition() const {
    return player_ ? static_cast<double>(player_->position()) / 1000 : 0;
}

void IOSImmersiveVideoTransportModel::refresh() {
    const double duration = playerDuration();
    const double shown = scrub_.shownPosition(duration, playerPosition());
    if (duration == duration_ && shown == shown_) return;
    duration_ = duration;
    shown_ = shown;
    Q_EMIT refreshed();
}

void IOSImmersiveVideoTransportModel::scrubChanged(double dx, double dy, double width) {
    const bool playing = player_ && player_->playbackState() == QMediaPlayer::PlayingState;
    // Read before changed() alters the scrub, so the comparison below can tell whether scrubbing
    // or the label changed.
    const bool wasScrubbing = scrub_.isScrubbing();
    const QString label = speedLabel();
    // changed() stands first in the condition so that the scrub follows the drag even without a
    // player; its result only decides about the pause.
    if (scrub_.changed(dx, dy, width, duration_, shown_, playing) && player_) player_->pause();
    if (wasScrubbing != scrub_.isScrubbing() || label != speedLabel()) Q_EMIT scrubStateChanged();
    refresh();
}

void IOSImmersiveVideoTransportModel::scrubEnded() {
    const bool wasScrubbing = scrub_.isScrubbing();
    // Ending may give no seek; the scrub state is still announced below if one was under way.
    const auto seek = scrub_.ended(duration_, shown_);
    if (seek && player_) {
        // Qt's seek has no completion: playback resumes right after it is asked for.
        player_->setPosition(std::llround(seek->target * 1000));
        if (seek->resume) player_->play();
    }
    if (wasScrubbing) Q_EMIT scrubStateChanged();
    refresh();
}

void IOSImmersiveVideoTransportModel::toggleMuted() {
    if (bridge_) bridge_->toggleMute();
}

}  // namespace kestrune
