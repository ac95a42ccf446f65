#include "media-cache/ui/ZorvaneSharePreviewImages.hpp"

#include "media-cache/ui/ZorvaneSharePreviewViewLoads.hpp"
#include "platform/concurrency/CancellationError.hpp"
#include "platform/concurrency/WorkerPool.hpp"
#include "platform/ui/StillImageDecoder.hpp"
#include "platform/ui/StillImageSource.hpp"

#include <QImageReader>

#include <libheif/heif.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>

namespace kestrune {

namespace {

constexpr std::int64_t kAllocationLimitBytes = std::int64_t{ZorvaneSharePreviewImages::allocationLimitMiB} << 20;

void setAllocationLimitOnce() {
    static std::once_flag once;
    std::call_once(once, [] { QImageReader::setAllocationLimit(ZorvaneSharePreviewImages::allocationLimitMiB); });
}

bool withinAllocationLimit(QSize size) {
    return size.width() >= 1 && size.height() >= 1 &&
           std::int64_t{size.width()} * size.height() * 4 <= kAllocationLimitBytes;
}

// The primary picture's size. libheif 1.15 reports a read error for some phone files whose
// primary picture decodes, so the primary handle decides, not the read's status.
std::optional<QSize> heifSize(std::span<const std::uint8_t> bytes) {
    static std::once_flag once;
    std::call_once(once, [] { heif_init(nullptr); });
    std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), heif_context_free);
    if (!context) return std::nullopt;
    heif_context_read_from_memory_without_copy(context.get(), bytes.data(), bytes.size(), nullptr);
    heif_image_handle* primary = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &primary).code != heif_error_Ok || !primary) {
        return std::nullopt;
    }
    const QSize size(heif_image_handle_get_width(primary), heif_image_handle_get_height(primary));
    heif_image_handle_release(primary);
    return size;
}

// The long side that the key's rule asks for, given the picture's size (invalid when unknown):
// `maxPixelSize`, or without one the long side that gives a short side of `wantedShortSide`.
int pixelSizeFor(std::optional<int> maxPixelSize, int wantedShortSide, QSize size) {
    if (maxPixelSize) return *maxPixelSize;
    if (!size.isValid() || size.width() < 1 || size.height() < 1) return wantedShortSide;
    const std::int64_t shortSide = std::min(size.width(), size.height());
    const std::int64_t longSide = std::max(size.width(), size.height());
    const std::int64_t wanted =
        shortSide <= wantedShortSide ? longSide : (longSide * wantedShortSide + shortSide - 1) / shortSide;
    return static_cast<int>(std::min<std::int64_t>(wanted, ZorvaneSharePreviewImages::thumbnailLongSideCap));
}

QImage forDrawing(QImage image) {
    if (image.isNull()) return image;
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
}

QImage decodeHeif(std::span<const std::uint8_t> bytes, std::optional<int> maxPixelSize, int shortSide) {
    const auto size = heifSize(bytes);
    if (!size || !withinAllocationLimit(*size)) return {};
    const int pixels = std::max(pixelSizeFor(maxPixelSize, shortSide, *size), 1);
    QImage last;
    StillImageDecoder::decode(bytes, QSize(pixels, pixels), [&](const QImage& image) { last = image; },
                              [] { return true; }, kAllocationLimitBytes / 4);
    return forDrawing(last);
}

}  // namespace

QImage ZorvaneSharePreviewImages::decodePreviewImage(std::span<const std::uint8_t> bytes,
                                                     std::optional<int> maxPixelSize, int shortSide) {
    if (bytes.size() < 4 || bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return {};
    setAllocationLimitOnce();
    StillImageSource source(bytes);
    // HEIF and AVIF come only from preview URLs; Qt cannot read them here, so libheif reads them.
    if (source.format() == StillImageSource::Format::heif) return decodeHeif(bytes, maxPixelSize, shortSide);
    QImageReader& reader = source.reader();
    if (!reader.canRead()) return {};
    const QSize stored = reader.size();
    // A declared size beyond the limit is a bomb or a mistake: refused before any pixel.
    if (stored.isValid() && !withinAllocationLimit(stored)) return {};
    const int pixels = std::max(pixelSizeFor(maxPixelSize, shortSide, stored), 1);
    reader.setAutoTransform(true);
    if (stored.isValid()) {
        // Scaled before the orientation is applied; the long side is the same either way.
        const QSize fitted = StillImageDecoder::fittedSize(stored, QSize(pixels, pixels));
        if (fitted != stored) reader.setScaledSize(fitted);
    }
    QImage image = reader.read();
    if (image.isNull()) return {};
    if (!stored.isValid() && std::max(image.width(), image.height()) > pixels) {
        image = image.scaled(QSize(pixels, pixels), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return forDrawing(std::move(image));
}

QImage ZorvaneSharePreviewImages::decodeOnPool(std::span<const std::uint8_t> bytes, std::optional<int> maxPixelSize,
                                               int shortSide) {
    // The application's decoding threads: a grid must not take one per cell.
    const std::shared_ptr<WorkerPool> pool = ZorvaneSharePreviewViewLoads::decodePool();
    if (!pool) throw CancellationError();
    // Not linked to the caller's cancellation: a decode once started runs to its end.
    return pool
        ->submit<QImage>([bytes, maxPixelSize, shortSide] { return decodePreviewImage(bytes, maxPixelSize, shortSide); })
        .get();
}

bool ZorvaneSharePreviewImages::isDecodablePreviewData(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 4 || bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return false;
    setAllocationLimitOnce();
    StillImageSource source(bytes);
    if (source.format() == StillImageSource::Format::heif) {
        const auto size = heifSize(bytes);
        return size && withinAllocationLimit(*size);
    }
    QImageReader& reader = source.reader();
    return reader.canRead() && !reader.format().isEmpty() && withinAllocationLimit(reader.size());
}

}  // namespace kestrune
