/*
 * Holds one preview image per owner number in a map shared by the whole process and serves it to
 * QML. The static functions write and read that map, and requestImage looks an address up in it.
 * Qt Quick may load images away from the main thread, so publish and image both take the same
 * mutex.
 */
#include "vessa/ui/VessaPreviewImageProvider.hpp"

#include <atomic>
#include <map>
#include <mutex>

namespace kestrune {

namespace {

std::mutex& imagesMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<std::uint64_t, QImage>& images() {
    static std::map<std::uint64_t, QImage> map;
    return map;
}

}  // namespace

VessaPreviewImageProvider::VessaPreviewImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage VessaPreviewImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
    bool ok = false;
    // For "7/3" the owner is 7; the revision is not read, so an old address gets the owner's
    // current image. An owner that is not a number gives a null image.
    const std::uint64_t owner = id.section(QLatin1Char('/'), 0, 0).toULongLong(&ok);
    QImage result = ok ? image(owner) : QImage();
    // Only shrinks, keeping proportions: 1400 × 1050 asked for at 700 × 700 becomes 700 × 525.
    if (!result.isNull() && requestedSize.isValid() && !requestedSize.isEmpty() &&
        (result.width() > requestedSize.width() || result.height() > requestedSize.height())) {
        result = result.scaled(requestedSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    if (size) *size = result.size();
    return result;
}

std::uint64_t VessaPreviewImageProvider::newOwner() {
    static std::atomic<std::uint64_t> next{1};
    return next++;
}

void VessaPreviewImageProvider::publish(std::uint64_t owner, const QImage& image) {
    std::lock_guard lock(imagesMutex());
    if (image.isNull()) {
        images().erase(owner);
    } else {
        images()[owner] = image;
    }
}

QImage VessaPreviewImageProvider::image(std::uint64_t owner) {
    std::lock_guard lock(imagesMutex());
    const auto found = images().find(owner);
    return found == images().end() ? QImage() : found->second;
}

QString VessaPreviewImageProvider::source(std::uint64_t owner, std::uint64_t revision) {
    return QStringLiteral("image://kestrune-preview/%1/%2").arg(owner).arg(revision);
}

}  // namespace kestrune
