/*
 * Paints one asset's thumbnail, borrowed from a LibraryPickerModel for as long as the item shows
 * it. Changing the picker or the identifier runs detach() and then attach(), so each hold taken
 * with retainThumbnail() is matched by one release. The image arrives either at once from the
 * model's cache or later through thumbnailReady.
 */
#include "platform/ui/LibraryPickerThumbnail.hpp"

#include "platform/ui/LibraryPickerModel.hpp"

#include <QPainter>

namespace kestrune {

LibraryPickerThumbnail::LibraryPickerThumbnail(QQuickItem* parent) : QQuickPaintedItem(parent) {}

LibraryPickerThumbnail::~LibraryPickerThumbnail() { detach(); }

void LibraryPickerThumbnail::setPicker(LibraryPickerModel* picker) {
    if (picker_ == picker) return;
    detach();
    picker_ = picker;
    Q_EMIT pickerChanged();
    attach();
}

void LibraryPickerThumbnail::setLocalIdentifier(const QString& localIdentifier) {
    if (localIdentifier_ == localIdentifier) return;
    detach();
    localIdentifier_ = localIdentifier;
    Q_EMIT localIdentifierChanged();
    attach();
}

void LibraryPickerThumbnail::attach() {
    if (!picker_ || localIdentifier_.isEmpty()) return;
    // Remembers what is being held apart from the settable properties, so detach() releases
    // exactly what was retained.
    heldAt_ = picker_;
    held_ = localIdentifier_;
    readyConnection_ = connect(picker_, &LibraryPickerModel::thumbnailReady, this, [this](const QString& identifier) {
        if (identifier == held_ && heldAt_) showImage(heldAt_->thumbnail(identifier));
    });
    picker_->retainThumbnail(held_);
    // Shows a cached image right away, as retaining one sends no thumbnailReady; otherwise this is
    // a null image until the signal comes.
    showImage(picker_->thumbnail(held_));
}

void LibraryPickerThumbnail::detach() {
    disconnect(readyConnection_);
    // Clearing both fields below makes a second detach() release nothing.
    if (heldAt_ && !held_.isEmpty()) heldAt_->releaseThumbnail(held_);
    heldAt_.clear();
    held_.clear();
    showImage(QImage());
}

void LibraryPickerThumbnail::showImage(const QImage& image) {
    const bool wasLoaded = loaded();
    image_ = image;
    update();
    if (wasLoaded != loaded()) Q_EMIT loadedChanged();
}

void LibraryPickerThumbnail::paint(QPainter* painter) {
    if (image_.isNull() || width() <= 0 || height() <= 0) return;
    // Fill the tile: the image's centre, cut to the tile's shape.
    const QSizeF tile(width(), height());
    const QSizeF source = image_.size();
    // The larger ratio makes the image cover the tile on both axes. A 256 by 192 image on a 100 by
    // 100 tile scales by 100/192, so the visible part is 192 by 192, starting 32 pixels from the
    // left and 0 from the top.
    const qreal scale = std::max(tile.width() / source.width(), tile.height() / source.height());
    const QSizeF shown(tile.width() / scale, tile.height() / scale);
    const QRectF cut(QPointF((source.width() - shown.width()) / 2, (source.height() - shown.height()) / 2), shown);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(QRectF(QPointF(0, 0), tile), image_, cut);
}

}  // namespace kestrune

#include "moc_LibraryPickerThumbnail.cpp"
