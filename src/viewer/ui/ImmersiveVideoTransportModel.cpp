/*
 * Keeps the position, duration, mute and scrub state that a video's controls show in step with the
 * bridge's current player. A timer polls the player while there is one, and refresh() signals only
 * real changes. Drag input goes through scrub_, which decides when to pause, where to seek and
 * whether to resume; the methods here carry that out on the player and then refresh at once
 * instead of waiting for the next tick.
 */
#include "viewer/ui/ImmersiveVideoTransportModel.hpp"

#include <cmath>

namespace kestrune {

ImmersiveVideoTransportModel::ImmersiveVideoTransportModel(ImmersiveBridge* bridge, QObject* parent)
    : QObject(parent), bridge_(bridge) {
    ticks_.setInterval(refreshInterval);
    connect(&ticks_, &QTimer::timeout, this, &ImmersiveVideoTransportModel::refresh);
    connect(bridge, &ImmersiveBridge::videoPlayerChanged, this, &ImmersiveVideoTransportModel::playerChanged);
    connect(bridge, &ImmersiveBridge::videoMutedChanged, this, &ImmersiveVideoTransportModel::mutedChanged);
    // The bridge may already have a player, for which no change signal would come.
    playerChanged();
}

QString ImmersiveVideoTransportModel::speedLabel() const {
    const auto label = scrub_.visibleSpeedLabel();
    return label ? QString::fromStdString(*label) : QString();
}

QString ImmersiveVideoTransportModel::muteSymbol() const {
    return isMuted() ? QStringLiteral("speaker.slash.fill") : QStringLiteral("speaker.wave.2.fill");
}

QString ImmersiveVideoTransportModel::muteAccessibleName() const {
    return isMuted() ? QStringLiteral("Unmute Video") : QStringLiteral("Mute Video");
}

QString ImmersiveVideoTransportModel::timeText(double seconds) {
    // NaN, infinity and negative values become 0 before the cast, which is undefined for
    // non-finite input. 65.9 gives "1:05" and 3725 gives "1:02:05".
    const auto whole = std::isfinite(seconds) && seconds > 0 ? static_cast<long long>(std::floor(seconds)) : 0LL;
    const auto pad = [](long long value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    if (whole >= 3600) return QStringLiteral("%1:%2:%3").arg(whole / 3600).arg(pad(whole / 60 % 60), pad(whole % 60));
    return QStringLiteral("%1:%2").arg(whole / 60).arg(pad(whole % 60));
}

void ImmersiveVideoTransportModel::playerChanged() {
    QMediaPlayer* player = bridge_ ? bridge_->videoPlayer() : nullptr;
    // A repeated signal for the same player must not reset a scrub in progress.
    if (player == player_) return;
    player_ = player;
    // A scrub of another player has nothing to seek.
    const bool wasScrubbing = scrub_.isScrubbing();
    scrub_ = ImmersiveScrub();
    if (wasScrubbing) Q_EMIT scrubStateChanged();
    if (player_) ticks_.start();
    else ticks_.stop();
    refresh();
}

double ImmersiveVideoTransportModel::playerDuration() const {
    return player_ ? ImmersiveScrub::usableDuration(static_cast<double>(player_->duration()) / 1000) : 0;
}

double ImmersiveVideoTransportModel::playerPosition() const {
    return player_ ? static_cast<double>(player_->position()) / 1000 : 0;
}

void ImmersiveVideoTransportModel::refresh() {
    const double duration = playerDuration();
    const double shown = scrub_.shownPosition(duration, playerPosition());
    // Both values are kept from the last refresh, so a paused player causes no signal on each
    // tick.
    if (duration == duration_ && shown == shown_) return;
    duration_ = duration;
    shown_ = shown;
    Q_EMIT refreshed();
}

void ImmersiveVideoTransportModel::scrubChanged(double dx, double dy, double width) {
    const bool playing = player_ && player_->playbackState() == QMediaPlayer::PlayingState;
    const bool wasScrubbing = scrub_.isScrubbing();
    // The label is taken before changed() alters scrub_, so the comparison below can tell whether
    // the drag moved to another speed.
    const QString label = speedLabel();
    if (scrub_.changed(dx, dy, width, duration_, shown_, playing) && player_) player_->pause();
    if (wasScrubbing != scrub_.isScrubbing() || label != speedLabel()) Q_EMIT scrubStateChanged();
    refresh();
}

void ImmersiveVideoTransportModel::scrubEnded() {
    const bool wasScrubbing = scrub_.isScrubbing();
    // The result is empty when there is nothing to seek. Targets are in seconds and the player
    // takes whole milliseconds, so 12.3456 becomes 12346.
    const auto seek = scrub_.ended(duration_, shown_);
    if (seek && player_) {
        // Qt's seek has no completion: playback resumes right after it is asked for.
        player_->setPosition(std::llround(seek->target * 1000));
        if (seek->resume) player_->play();
    }
    if (wasScrubbing) Q_EMIT scrubStateChanged();
    refresh();
}

void ImmersiveVideoTransportModel::toggleMuted() {
    if (bridge_) bridge_->toggleMute();
}

}  // namespace kestrune

#include "moc_ImmersiveVideoTransportModel.cpp"
