#include "thumbnailer/ui/VessaThumbnailer.hpp"

#include "platform/ui/StillImageDecoder.hpp"
#include "thumbnailer/VessaThumbnailError.hpp"
#include "thumbnailer/VessaThumbnailExtractor.hpp"

#include <QBuffer>
#include <QImage>

namespace kestrune {

std::vector<std::uint8_t> VessaThumbnailer::pngThumbnail(std::span<const std::uint8_t> photo, int size) {
    // A HEIC may come as a quick image from its embedded thumbnail first; the last one is the best.
    QImage image;
    const bool decoded = StillImageDecoder::decode(
        photo, QSize(size, size), [&](const QImage& delivered) { image = delivered; }, [] { return true; });
    if (!decoded || image.isNull()) throw VessaThumbnailError::invalidArchive("photo cannot be decoded");
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) throw VessaThumbnailError::invalidArchive("photo cannot be decoded");
    return std::vector<std::uint8_t>(png.begin(), png.end());
}

void VessaThumbnailer::makeThumbnail(const std::filesystem::path& input, const std::filesystem::path& output,
                                     int size) {
    // Encoded whole before anything is created, so a failing decode leaves no file behind.
    const std::vector<std::uint8_t> png = pngThumbnail(VessaThumbnailExtractor::photoBytes(input), size);
    VessaThumbnailExtractor::writeOutput(output, png);
}

}  // namespace kestrune
