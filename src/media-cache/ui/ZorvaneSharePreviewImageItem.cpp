#include "media-cache/ui/ZorvaneSharePreviewImageItem.hpp"

#include "media-cache/ui/ZorvaneSharePreviewImageSource.hpp"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

#include <cmath>

namespace kestrune {

namespace {

// The part of `image` that is drawn, scaled to `size`, without copying the part first.
QImage scaledPart(const QImage& image, const QRectF& part, QSize size) {
    const QRect pixels = part.toAlignedRect().intersected(image.rect());
    QImage source;
    if (image.depth() % 8 == 0 && image.colorCount() == 0) {
        source = QImage(image.constBits() + qsizetype(pixels.y()) * image.bytesPerLine() +
                            qsizetype(pixels.x()) * (image.depth() / 8),
                        pixels.width(), pixels.height(), image.bytesPerLine(), image.format());
    } else {
        source = image.copy(pixels);
    }
    return source.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

ZorvaneSharePreviewImageItem::ZorvaneSharePreviewImageItem(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents, true);
    connect(this, &QQuickItem::widthChanged, this, &QQuickItem::update);
    connect(this, &QQuickItem::heightChanged, this, &QQuickItem::update);
}

void ZorvaneSharePreviewImageItem::setSource(ZorvaneSharePreviewImageSource* source) {
    if (source_ == source) return;
    disconnect(connection_);
    source_ = source;
    if (source_) {
        connection_ = connect(source_, &ZorvaneSharePreviewImageSource::currentImageChanged, this,
                              &ZorvaneSharePreviewImageItem::takeImage);
    }
    takeImage();
    Q_EMIT sourceChanged();
}

void ZorvaneSharePreviewImageItem::setFill(bool fill) {
    if (fill_ == fill) return;
    fill_ = fill;
    update();
    Q_EMIT fillChanged();
}

void ZorvaneSharePreviewImageItem::setTextureAtDrawnSize(bool atDrawnSize) {
    if (textureAtDrawnSize_ == atDrawnSize) return;
    textureAtDrawnSize_ = atDrawnSize;
    update();
    Q_EMIT textureAtDrawnSizeChanged();
}

void ZorvaneSharePreviewImageItem::takeImage() {
    image_ = source_ ? source_->currentImage() : QImage();
    imageChanged_ = true;
    update();
}

ZorvaneSharePreviewImageItem::Placement ZorvaneSharePreviewImageItem::place(QSizeF imageSize, QRectF bounds, bool fill) {
    if (imageSize.isEmpty() || bounds.isEmpty()) return {};
    const QSizeF whole(imageSize);
    if (!fill) {
        const QSizeF fitted = whole.scaled(bounds.size(), Qt::KeepAspectRatio);
        const QPointF origin(bounds.x() + (bounds.width() - fitted.width()) / 2,
                             bounds.y() + (bounds.height() - fitted.height()) / 2);
        return {QRectF(origin, fitted), QRectF(QPointF(0, 0), whole)};
    }
    // The largest centred part of the image with the bounds' shape.
    const QSizeF part = bounds.size().scaled(whole, Qt::KeepAspectRatio);
    const QPointF origin((whole.width() - part.width()) / 2, (whole.height() - part.height()) / 2);
    return {bounds, QRectF(origin, part)};
}

QSize ZorvaneSharePreviewImageItem::drawnTextureSize(const Placement& placement, qreal ratio) {
    const QSize drawn(int(std::ceil(placement.target.width() * ratio)), int(std::ceil(placement.target.height() * ratio)));
    if (drawn.isEmpty()) return {};
    if (placement.sourceRect.width() < 2 * drawn.width() || placement.sourceRect.height() < 2 * drawn.height()) return {};
    return drawn;
}

QSGNode* ZorvaneSharePreviewImageItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    auto* node = static_cast<QSGImageNode*>(old);
    if (image_.isNull() || width() <= 0 || height() <= 0) {
        delete node;
        imageChanged_ = true;
        return nullptr;
    }
    if (!node) {
        node = window()->createImageNode();
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
        imageChanged_ = true;
    }
    const Placement placement = place(image_.size(), boundingRect(), fill_);
    const QSize scaled =
        textureAtDrawnSize_ ? drawnTextureSize(placement, window()->effectiveDevicePixelRatio()) : QSize();
    // A scaled texture is made again when the drawn size changes.
    if (imageChanged_ || scaled != textureScaledTo_) {
        node->setTexture(window()->createTextureFromImage(
            scaled.isEmpty() ? image_ : scaledPart(image_, placement.sourceRect, scaled)));
        textureScaledTo_ = scaled;
        imageChanged_ = false;
    }
    node->setRect(placement.target);
    node->setSourceRect(textureScaledTo_.isEmpty() ? placement.sourceRect : QRectF(QPointF(0, 0), textureScaledTo_));
    return node;
}

}  // namespace kestrune

#include "moc_ZorvaneSharePreviewImageItem.cpp"
