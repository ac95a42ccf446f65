/*
 * Serves preview images to QML from a map shared by the whole process. An owner takes a number,
 * publishes its image under it and hands QML the matching URL; the request then looks the image up
 * by that number. One mutex guards the map, because Qt may request images off the main thread.
 */
#include "workspace/ui/IOSProbePreviewImageProvider.hpp"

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

IOSProbePreviewImageProvider::IOSProbePreviewImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage IOSProbePreviewImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
    bool ok = false;
    // Only the part before the slash picks the image: "12/3" looks up owner 12. The revision just
    // makes the URL differ, so QML's image cache does not answer with the earlier picture.
    const std::uint64_t owner = id.section(QLatin1Char('/'), 0, 0).toULongLong(&ok);
    QImage result = ok ? image(owner) : QImage();
    // Images are only ever scaled down, keeping their shape: 4000×3000 asked for at 1000×1000
    // becomes 1000×750. A request with a zero side leaves the image at full size.
    if (!result.isNull() && requestedSize.isValid() && !requestedSize.isEmpty() &&
        (result.width() > requestedSize.width() || result.height() > requestedSize.height())) {
        result = result.scaled(requestedSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    if (size) *size = result.size();
    return result;
}

// Numbers start at 1 and are not reused while the process runs, so 0 is never handed out.
std::uint64_t IOSProbePreviewImageProvider::newOwner() {
    static std::atomic<std::uint64_t> next{1};
    return next++;
}

void IOSProbePreviewImageProvider::publish(std::uint64_t owner, const QImage& image) {
    std::lock_guard lock(imagesMutex());
    // Publishing a null image is how an owner removes its entry; without that the map keeps the
    // picture.
    if (image.isNull()) {
        images().erase(owner);
    } else {
        images()[owner] = image;
    }
}

QImage IOSProbePreviewImageProvider::image(std::uint64_t owner) {
    std::lock_guard lock(imagesMutex());
    const auto found = images().find(owner);
    // Returns a QImage by value while the lock is held, so a later publish cannot change what the
    // caller has.
    return found == images().end() ? QImage() : found->second;
}

QString IOSProbePreviewImageProvider::source(std::uint64_t owner, std::uint64_t revision) {
    return QStringLiteral("image://kestrune-preview/%1/%2").arg(owner).arg(revision);
}

}  // namespace kestrune
