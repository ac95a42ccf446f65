#pragma once

#include <QImage>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

// What a preview image item draws: the image a preview view's controller decided on. The
// controller announces each change; the item reads the image then, on the main thread.
class ZorvaneSharePreviewImageSource : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by a preview view")
    Q_PROPERTY(bool hasImage READ hasImage NOTIFY currentImageChanged)
public:
    using QObject::QObject;

    // Null when there is nothing to draw.
    const QImage& currentImage() const { return current_; }
    bool hasImage() const { return !current_.isNull(); }

Q_SIGNALS:
    void currentImageChanged();

protected:
    // Announces only an image that differs from the one drawn.
    void setCurrentImage(QImage image) {
        if (image.cacheKey() == current_.cacheKey() && image.isNull() == current_.isNull()) return;
        current_ = std::move(image);
        Q_EMIT currentImageChanged();
    }

private:
    QImage current_;
};

}  // namespace kestrune
