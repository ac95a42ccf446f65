#pragma once

#include "archive/VessaPlaybackExtractor.hpp"

#include <QMediaPlayer>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <filesystem>
#include <functional>
#include <optional>



namespace kestrune {

// What the viewer's page controller and its chrome share: the page on screen, whether the chrome
// shows, the current page's media, and the two actions the controller installs. One per viewer;
// main thread only. The media fields describe the page on screen only: the controller clears them
// whenever that page changes and fills them again from its loader.
class ImmersiveBridge : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the viewer")
    Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex NOTIFY currentIndexChanged)
    Q_PROPERTY(bool chromeVisible READ chromeVisible WRITE setChromeVisible NOTIFY chromeVisibleChanged)
    Q_PROPERTY(QUrl localURL READ localURLText NOTIFY localURLChanged)
    Q_PROPERTY(bool hasVessaResources READ hasVessaResources NOTIFY vessaResourcesChanged)
    Q_PROPERTY(QUrl vessaPhotoURL READ vessaPhotoURL NOTIFY vessaResourcesChanged)
    Q_PROPERTY(QMediaPlayer* videoPlayer READ videoPlayer NOTIFY videoPlayerChanged)
    Q_PROPERTY(bool videoMuted READ videoMuted WRITE setVideoMuted NOTIFY videoMutedChanged)

public:
    using Action = std::function<void()>;

    explicit ImmersiveBridge(int currentIndex, QObject* parent = nullptr);

    int currentIndex() const { return currentIndex_; }
    void setCurrentIndex(int index);
    bool chromeVisible() const { return chromeVisible_; }
    void setChromeVisible(bool visible);

    const std::optional<std::filesystem::path>& localURL() const { return localURL_; }
    QUrl localURLText() const;
    void setLocalURL(std::optional<std::filesystem::path> url);
    const std::optional<VessaPlaybackResources>& vessaResources() const { return vessaResources_; }
    bool hasVessaResources() const { return vessaResources_.has_value(); }
    QUrl vessaPhotoURL() const;
    void setVessaResources(std::optional<VessaPlaybackResources> resources);
    QMediaPlayer* videoPlayer() const { return videoPlayer_; }
    void setVideoPlayer(QMediaPlayer* player);
    bool videoMuted() const { return videoMuted_; }
    void setVideoMuted(bool muted);

    // Plain fields: installing them announces nothing.
    void setDismissAction(Action action) { dismissAction_ = std::move(action); }
    void setToggleMuteAction(Action action) { toggleMuteAction_ = std::move(action); }
    // Do nothing until the controller installed its action.
    Q_INVOKABLE void dismiss();
    Q_INVOKABLE void toggleMute();

    // The page on screen changed: no file, resources or player, and muted, each announced in turn.
    // The index, the chrome and the actions stay.
    void clearMedia();

Q_SIGNALS:
    void currentIndexChanged();
    void chromeVisibleChanged();
    void localURLChanged();
    void vessaResourcesChanged();
    void videoPlayerChanged();
    void videoMutedChanged();

private:
    int currentIndex_;
    bool chromeVisible_ = false;
    std::optional<std::filesystem::path> localURL_;
    std::optional<VessaPlaybackResources> vessaResources_;
    QPointer<QMediaPlayer> videoPlayer_;
    bool videoMuted_ = true;
    Action dismissAction_;
    Action toggleMuteAction_;
};

}  // namespace kestrune
