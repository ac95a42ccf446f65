#pragma once

#include "share-client/ZorvaneShareItem.hpp"
#include "viewer/ImmersiveGeometry.hpp"
#include "viewer/ui/ImmersiveStillSource.hpp"

#include <QImage>
#include <QMediaPlayer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <string>

namespace kestrune {

// What one of the pager's three pages shows: an item's picture (its preview until the exact still
// replaces it), the player of its video or archive motion, and while the current page has no
// picture, a busy sign during its load or the item's placeholder symbol after the load failed, and
// the failure's text. Set by the page controller; QML only draws it. Main thread only.
//
// A still may come with a copy fitted to the page's pixels: the page draws the copy as long as it
// has at least as many pixels as the still takes on screen at the page's scale, and the still
// itself beyond (a zoom), so that paging never hands the renderer a full-size picture.
class ImmersiveMediaPage : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the viewer's page controller")
    Q_PROPERTY(QString itemID READ itemIDText NOTIFY itemChanged)
    Q_PROPERTY(QString accessibleName READ accessibleName NOTIFY itemChanged)
    Q_PROPERTY(QString placeholderSymbol READ placeholderSymbol NOTIFY itemChanged)
    Q_PROPERTY(kestrune::ZorvaneSharePreviewImageSource* picture READ picture CONSTANT)
    Q_PROPERTY(bool hasPicture READ hasPicture NOTIFY pictureChanged)
    // Where the page's player draws: the page view's VideoOutput.
    Q_PROPERTY(QObject* videoOutput READ videoOutput WRITE setVideoOutput NOTIFY videoOutputChanged)
    Q_PROPERTY(bool showsPlayer READ showsPlayer NOTIFY playerChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY loadStateChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY loadStateChanged)
    // Why the item cannot be shown, under its picture or placeholder; empty when nothing failed.
    Q_PROPERTY(QString failureText READ failureText NOTIFY loadStateChanged)
    Q_PROPERTY(double placeholderOpacity READ placeholderOpacity CONSTANT)
    Q_PROPERTY(double alpha READ alpha NOTIFY alphaChanged)
    // A zoom or a pull-down: scaled about the page's centre, then moved.
    Q_PROPERTY(double transformScale READ transformScale NOTIFY transformChanged)
    Q_PROPERTY(double transformX READ transformX NOTIFY transformChanged)
    Q_PROPERTY(double transformY READ transformY NOTIFY transformChanged)

public:
    // The thumbnails' placeholder after a failed load.
    static constexpr double failedPlaceholderOpacity = 0.7;

    explicit ImmersiveMediaPage(QObject* parent = nullptr);

    // Shows `item` with `image` (null: no picture yet), without a player.
    void show(const ZorvaneShareItem& item, QImage image);
    // Shows nothing.
    void clear();
    // A decoded still replaces what the page shows, with a smaller copy of it fitted to the page's
    // pixels when there is one.
    void setStill(QImage image, QImage screenCopy = {});
    // The page's size in device pixels, for the choice between the still and its copy.
    void setPixelSize(QSizeF pixels);
    // Whether a copy of `copySize` shows a still of `stillSize` fitted into `pagePixels` and
    // scaled by `scale` at full sharpness: it has as many pixels as the still takes on screen.
    static bool copySuffices(QSize copySize, QSize stillSize, QSizeF pagePixels, double scale);
    // The page's player, drawn over the picture only while `visible`.
    void setPlayer(QMediaPlayer* player, bool visible);
    void setLoadState(bool busy, bool failed, QString failureText = {});
    void setAlpha(double alpha);
    void setTransform(const ImmersivePageTransform& transform);
    QObject* videoOutput() const { return videoOutput_; }
    void setVideoOutput(QObject* output);

    const std::optional<std::string>& itemID() const { return itemID_; }
    QString itemIDText() const { return itemID_ ? QString::fromStdString(*itemID_) : QString(); }
    QString accessibleName() const { return name_; }
    QString placeholderSymbol() const { return isVideo_ ? QStringLiteral("video.fill") : QStringLiteral("photo.fill"); }
    // The page's still at its own size (not its copy), null when none.
    const QImage& stillImage() const { return still_; }
    // What the page draws: the still or its copy.
    const QImage& shownImage() const { return picture_.currentImage(); }
    ZorvaneSharePreviewImageSource* picture() { return &picture_; }
    bool hasPicture() const { return picture_.hasImage(); }
    QMediaPlayer* player() const { return player_; }
    bool showsPlayer() const { return player_ && playerVisible_; }
    bool busy() const { return busy_; }
    bool failed() const { return failed_; }
    QString failureText() const { return failureText_; }
    double placeholderOpacity() const { return failedPlaceholderOpacity; }
    double alpha() const { return alpha_; }
    const ImmersivePageTransform& transform() const { return transform_; }
    double transformScale() const { return transform_.scale; }
    double transformX() const { return transform_.translation.x; }
    double transformY() const { return transform_.translation.y; }

Q_SIGNALS:
    void itemChanged();
    void pictureChanged();
    void playerChanged();
    void loadStateChanged();
    void alphaChanged();
    void transformChanged();
    void videoOutputChanged();

private:
    // Draws the still or its copy: the copy while it suffices.
    void choosePicture();

    std::optional<std::string> itemID_;
    QString name_;
    bool isVideo_ = false;
    QImage still_;
    QImage screenCopy_;
    QSizeF pixelSize_;
    ImmersiveStillSource picture_;
    QPointer<QMediaPlayer> player_;
    QPointer<QObject> videoOutput_;
    bool playerVisible_ = false;
    bool busy_ = false;
    bool failed_ = false;
    QString failureText_;
    double alpha_ = 1;
    ImmersivePageTransform transform_;
};

}  // namespace kestrune
