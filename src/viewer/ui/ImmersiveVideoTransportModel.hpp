#pragma once

#include "viewer/ImmersiveScrub.hpp"
#include "viewer/ui/ImmersiveBridge.hpp"

#include <QMediaPlayer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <chrono>

namespace kestrune {

// The playback bar under a streamed video: the position on a thin bar, relative scrubbing by
// dragging anywhere on it (slower the further the pointer moves up), the elapsed and total time, and
// the mute button. It owns no player: it reads the bridge's player every refresh and drives it only
// while the user scrubs. Every scrub starts from the defaults, and a new player drops a scrub under
// way. Main thread only.
class ImmersiveVideoTransportModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the viewer")
    Q_PROPERTY(double duration READ duration NOTIFY refreshed)
    Q_PROPERTY(double shownPosition READ shownPosition NOTIFY refreshed)
    Q_PROPERTY(double fraction READ fraction NOTIFY refreshed)
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY refreshed)
    Q_PROPERTY(QString durationText READ durationText NOTIFY refreshed)
    Q_PROPERTY(bool isScrubbing READ isScrubbing NOTIFY scrubStateChanged)
    // Empty unless scrubbing below full speed.
    Q_PROPERTY(QString speedLabel READ speedLabel NOTIFY scrubStateChanged)
    Q_PROPERTY(bool isMuted READ isMuted NOTIFY mutedChanged)
    Q_PROPERTY(QString muteSymbol READ muteSymbol NOTIFY mutedChanged)
    Q_PROPERTY(QString muteAccessibleName READ muteAccessibleName NOTIFY mutedChanged)

public:
    static constexpr std::chrono::milliseconds refreshInterval{150};

    explicit ImmersiveVideoTransportModel(ImmersiveBridge* bridge, QObject* parent = nullptr);

    double duration() const { return duration_; }
    double shownPosition() const { return shown_; }
    double fraction() const { return ImmersiveScrub::fraction(duration_, shown_); }
    QString elapsedText() const { return timeText(shown_); }
    QString durationText() const { return timeText(duration_); }
    bool isScrubbing() const { return scrub_.isScrubbing(); }
    QString speedLabel() const;
    bool isMuted() const { return bridge_ && bridge_->videoMuted(); }
    QString muteSymbol() const;
    QString muteAccessibleName() const;

    // "m:ss", or "h:mm:ss" from an hour on; whole seconds, rounded down.
    static QString timeText(double seconds);

    // A drag on a bar `width` points wide, (`dx`, `dy`) from where it began; the first change of a
    // drag, its press, pauses the player.
    Q_INVOKABLE void scrubChanged(double dx, double dy, double width);
    // The drag ended: an exact seek, and playback again if it was playing when the drag began.
    Q_INVOKABLE void scrubEnded();
    Q_INVOKABLE void toggleMuted();
    // Reads the player now, as a refresh tick does.
    Q_INVOKABLE void refresh();

Q_SIGNALS:
    void refreshed();
    void scrubStateChanged();
    void mutedChanged();

private:
    void playerChanged();
    double playerDuration() const;
    double playerPosition() const;

    QPointer<ImmersiveBridge> bridge_;
    QPointer<QMediaPlayer> player_;
    ImmersiveScrub scrub_;
    // The values of the last refresh: what the bar shows, and what a drag works from.
    double duration_ = 0;
    double shown_ = 0;
    QTimer ticks_;
};

}  // namespace kestrune
