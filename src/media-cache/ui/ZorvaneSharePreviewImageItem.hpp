#pragma once

#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

class ZorvaneSharePreviewImageSource;

// Draws a preview view's current image through the scene graph, at its own aspect ratio, fitted
// into the item or filling it with the overflow cropped. Previews never go through Qt's image
// providers or pixmap cache: the in-memory preview images are the only cache and keep to their
// budgets.
class ZorvaneSharePreviewImageItem : public QQuickItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(ZorvaneSharePreviewImage)
    Q_PROPERTY(kestrune::ZorvaneSharePreviewImageSource* source READ source WRITE setSource NOTIFY sourceChanged)
    // True: fill the item, cropping; false: fit inside it.
    Q_PROPERTY(bool fill READ fill WRITE setFill NOTIFY fillChanged)
public:
    explicit ZorvaneSharePreviewImageItem(QQuickItem* parent = nullptr);

    ZorvaneSharePreviewImageSource* source() const { return source_; }
    void setSource(ZorvaneSharePreviewImageSource* source);
    bool fill() const { return fill_; }
    void setFill(bool fill);

    // Where an image of `imageSize` is drawn in `bounds`, and which part of it: all of it fitted
    // and centred, or the centred part that fills `bounds`.
    struct Placement {
        QRectF target;
        QRectF sourceRect;
    };
    static Placement place(QSizeF imageSize, QRectF bounds, bool fill);

Q_SIGNALS:
    void sourceChanged();
    void fillChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;

private:
    void takeImage();

    QPointer<ZorvaneSharePreviewImageSource> source_;
    QMetaObject::Connection connection_;
    bool fill_ = true;
    QImage image_;
    bool imageChanged_ = false;
};

}  // namespace kestrune
