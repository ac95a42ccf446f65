/*
 * Keeps a copy of the source's current image and draws it as one textured scene graph node. A new
 * source or image goes through takeImage(), which marks the texture as outdated and asks for a
 * repaint. updatePaintNode() then rebuilds the texture if marked and places it with place().
 */
#include "media-cache/ui/ZorvaneSharePreviewImageItem.hpp"

#include "media-cache/ui/ZorvaneSharePreviewImageSource.hpp"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

namespace kestrune {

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
    // The signal only tells of later changes, so the image the source already has is taken now.
    takeImage();
    Q_EMIT sourceChanged();
}

void ZorvaneSharePreviewImageItem::setFill(bool fill) {
    if (fill_ == fill) return;
    fill_ = fill;
    update();
    Q_EMIT fillChanged();
}

void ZorvaneSharePreviewImageItem::takeImage() {
    image_ = source_ ? source_->currentImage() : QImage();
    imageChanged_ = true;
    update();
}

ZorvaneSharePreviewImageItem::Placement ZorvaneSharePreviewImageItem::place(QSizeF imageSize, QRectF bounds, bool fill) {
    // An empty size on either side has no shape to scale by, so both rectangles stay empty.
    if (imageSize.isEmpty() || bounds.isEmpty()) return {};
    const QSizeF whole(imageSize);
    if (!fill) {
        // A 400x200 image in 100x100 bounds is fitted to 100x50 at (0, 25); filling instead crops
        // to the 200x200 part at (100, 0).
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


// The scene graph calls this while the main thread is blocked, which is why it may read the item's
// members.
QSGNode* ZorvaneSharePreviewImageItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    auto* node = static_cast<QSGImageNode*>(old);
    if (image_.isNull() || width() <= 0 || height() <= 0) {
        delete node;
        imageChanged_ = true;
        return nullptr;
    }
    if (!node) {
        node = window()->createImageNode();
        // The node deletes its texture when it gets another or is deleted itself.
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
        imageChanged_ = true;
    }
    const Placement placement = place(image_.size(), boundingRect(), fill_);
    // A resize or a change of fill only moves the rectangles; the texture is made again only for a
    // new image or a new node.
    if (imageChanged_) {
        node->setTexture(window()->createTextureFromImage(image_));
        imageChanged_ = false;
    }
    node->setRect(placement.target);
    node->setSourceRect(placement.sourceRect);
    return node;
}

}  // namespace kestrune

#include "moc_ZorvaneSharePreviewImageItem.cpp"
