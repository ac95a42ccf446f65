#pragma once

#include <QImage>
#include <QQuickImageProvider>
#include <QString>

#include <cstdint>

namespace kestrune {

// Serves the view models' preview images to QML as "image://kestrune-preview/<owner>/<revision>".
// Each view model keeps its current preview here under its own owner number; the revision in the
// address only makes an Image load the new picture.
class VessaPreviewImageProvider final : public QQuickImageProvider {
public:
    VessaPreviewImageProvider();

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    // A number no other view model of this process has.
    static std::uint64_t newOwner();
    // A null image removes the owner's preview.
    static void publish(std::uint64_t owner, const QImage& image);
    static QImage image(std::uint64_t owner);
    static QString source(std::uint64_t owner, std::uint64_t revision);
};

}  // namespace kestrune
