#pragma once

#include "share-client/ZorvaneShareItem.hpp"
#include "viewer/ui/ImmersiveMediaLoader.hpp"
#include "viewer/ui/ImmersiveStillSource.hpp"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QSizeF>
#include <QTimer>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <optional>

namespace kestrune {

class ShareLibrary;

// The preview beside a grid cell's menu: the item at once with whatever preview image memory
// holds, in a box shaped like that image, and for a video or an archive its playback a moment
// later, through a media loader of its own: a video plays muted; an archive shows its still and
// plays its paired video once over it. Nothing is fetched here: the thumbnail view and the loader
// do that. Made by the preview's view; everything stops and is let go when it is hidden or goes.
// Main thread.
class LibraryContextMediaPreviewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_MOC_INCLUDE("share-model/ui/ShareLibrary.hpp")
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // The item: a ZorvaneShareItem value as C++ hands it on, or a map as zorvaneShareItemFromVariant reads it.
    Q_PROPERTY(QVariant item READ itemValue WRITE setItemValue NOTIFY itemChanged)
    // The same item as the thumbnail view reads it.
    Q_PROPERTY(QVariantMap itemMap READ itemMap NOTIFY itemChanged)
    Q_PROPERTY(kestrune::ShareLibrary* shareViewModel READ shareViewModel WRITE setShareViewModel NOTIFY
                   shareViewModelChanged)
    // The area the box is measured against: the window's content.
    Q_PROPERTY(double screenWidth READ screenWidth WRITE setScreenWidth NOTIFY previewSizeChanged)
    Q_PROPERTY(double screenHeight READ screenHeight WRITE setScreenHeight NOTIFY previewSizeChanged)
    Q_PROPERTY(double previewWidth READ previewWidth NOTIFY previewSizeChanged)
    Q_PROPERTY(double previewHeight READ previewHeight NOTIFY previewSizeChanged)
    // The preview image memory held for the item; empty while there is none.
    Q_PROPERTY(kestrune::ZorvaneSharePreviewImageSource* cachedImage READ cachedImage CONSTANT)
    Q_PROPERTY(kestrune::ImmersiveMediaLoader* loader READ loader CONSTANT)
    Q_PROPERTY(bool showsVessaStill READ showsVessaStill NOTIFY overlayChanged)
    Q_PROPERTY(bool showsPlayer READ showsPlayer NOTIFY overlayChanged)
    // Where the shown player draws.
    Q_PROPERTY(QObject* videoOutput READ videoOutput WRITE setVideoOutput NOTIFY videoOutputChanged)
    // Whether the view is on screen. A view taken away is hidden at once but destroyed only later,
    // and a closed preview must not start its media in between.
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)

public:
    // Memory is asked again this often while it has no preview of the item, at most this many times.
    static constexpr std::chrono::milliseconds pollInterval{35};
    static constexpr int pollRounds = 8;
    // The pause before a video or an archive starts loading: a preview dismissed sooner costs
    // no download, stream or staging.
    static constexpr std::chrono::milliseconds mediaDelay{90};

    explicit LibraryContextMediaPreviewModel(QObject* parent = nullptr);
    ~LibraryContextMediaPreviewModel() override;

    void classBegin() override {}
    // The preview starts once the view has set every property it binds.
    void componentComplete() override;

    void setItem(const ZorvaneShareItem& item);
    const ZorvaneShareItem& item() const { return item_; }
    QVariant itemValue() const { return QVariant::fromValue(item_); }
    void setItemValue(const QVariant& value);
    QVariantMap itemMap() const;
    ShareLibrary* shareViewModel() const { return share_; }
    void setShareViewModel(ShareLibrary* model);
    double screenWidth() const { return screen_.width(); }
    double screenHeight() const { return screen_.height(); }
    void setScreenWidth(double width) { setScreenSize({width, screen_.height()}); }
    void setScreenHeight(double height) { setScreenSize({screen_.width(), height}); }
    void setScreenSize(const QSizeF& size);
    QSizeF previewSize() const;
    double previewWidth() const { return previewSize().width(); }
    double previewHeight() const { return previewSize().height(); }
    const std::optional<double>& cachedAspectRatio() const { return cachedAspectRatio_; }

    ZorvaneSharePreviewImageSource* cachedImage() { return &cachedImage_; }
    ImmersiveMediaLoader* loader() { return &loader_; }
    bool showsVessaStill();
    bool showsPlayer() const { return shownPlayer() != nullptr; }
    // The player on show: the video's, or the archive's while its video plays.
    QMediaPlayer* shownPlayer() const;
    QObject* videoOutput() const { return videoOutput_; }
    void setVideoOutput(QObject* output);
    bool shown() const { return shown_; }
    // Hiding stops the loading sequence and lets the media go; showing again starts it afresh.
    void setShown(bool shown);

Q_SIGNALS:
    void itemChanged();
    void shareViewModelChanged();
    void previewSizeChanged();
    void overlayChanged();
    void videoOutputChanged();
    void shownChanged();

private:
    bool isArchive() const;
    bool overlayMatches() const;
    // The loading sequence, from its start for the current item.
    void start();
    // Looks the item's preview up in memory; true when there is one.
    bool lookUpCachedImage();
    void pollOnce();
    void waitEnded();
    void startMedia();
    void applyOverlay();
    void watchEnd(QMediaPlayer* player);

    ZorvaneShareItem item_;
    QPointer<ShareLibrary> share_;
    QSizeF screen_;
    bool complete_ = false;
    bool shown_ = true;
    ImmersiveStillSource cachedImage_;
    std::optional<double> cachedAspectRatio_;
    int pollsDone_ = 0;
    QTimer pollTimer_;
    QTimer mediaTimer_;
    QPointer<QMediaPlayer> attached_;
    QPointer<QObject> videoOutput_;
    ImmersiveMediaLoader loader_;
};

}  // namespace kestrune
