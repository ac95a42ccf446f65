#pragma once

#include "platform/ui/LibraryPickerModel.hpp"

#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

// One tile's picture in the library picker: the asset's thumbnail from the picker, filling the
// tile (cropped to its shape) once it has been decoded. The tile holds on to the thumbnail while it
// exists, so that scrolling a tile away cancels a decode nobody will see.
class LibraryPickerThumbnail : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestrune::LibraryPickerModel* picker READ picker WRITE setPicker NOTIFY pickerChanged)
    Q_PROPERTY(QString localIdentifier READ localIdentifier WRITE setLocalIdentifier NOTIFY localIdentifierChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)

public:
    explicit LibraryPickerThumbnail(QQuickItem* parent = nullptr);
    ~LibraryPickerThumbnail() override;

    LibraryPickerModel* picker() const { return picker_; }
    void setPicker(LibraryPickerModel* picker);
    QString localIdentifier() const { return localIdentifier_; }
    void setLocalIdentifier(const QString& localIdentifier);
    bool loaded() const { return !image_.isNull(); }

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void pickerChanged();
    void localIdentifierChanged();
    void loadedChanged();

private:
    void attach();
    void detach();
    void showImage(const QImage& image);

    QPointer<LibraryPickerModel> picker_;
    QString localIdentifier_;
    // The identifier this item holds a thumbnail for, at the picker it was held from.
    QPointer<LibraryPickerModel> heldAt_;
    QString held_;
    QImage image_;
    QMetaObject::Connection readyConnection_;
};

}  // namespace kestrune
