#include "thumbnailer/ui/VessaThumbnailer.hpp"

#include "platform/ui/StillImageDecoder.hpp"
#include "thumbnailer/VessaPhotoSource.hpp"
#include "thumbnailer/VessaThumbnailError.hpp"

#include <QBuffer>
#include <QImage>

namespace kestrune {

std::vector<std::uint8_t> VessaThumbnailer::pngThumbnail(const ByteSource& photo, int size) {
    // A HEIC may come as a quick image from its embedded thumbnail first; the last one is the best.
    QImage image;
    const auto outcome = StillImageDecoder::decode(
        photo, QSize(size, size), [&](const QImage& delivered) { image = delivered; }, [] { return true; });
    if (outcome == StillImageDecoder::Outcome::tooLarge) {
        throw VessaThumbnailError::invalidArchive("photo too large to decode");
    }
    if (outcome != StillImageDecoder::Outcome::decoded || image.isNull()) {
        throw VessaThumbnailError::invalidArchive("photo cannot be decoded");
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) throw VessaThumbnailError::invalidArchive("photo cannot be decoded");
    return std::vector<std::uint8_t>(png.begin(), png.end());
}

void VessaThumbnailer::makeThumbnail(const std::filesystem::path& input, const std::filesystem::path& output,
                                     int size) {
    const VessaPhotoSource photo(input);
    // Encoded whole before anything is created, so a failing decode leaves no file behind.
    std::vector<std::uint8_t> png;
    try {
        png = pngThumbnail(photo, size);
    } catch (const VessaThumbnailError&) {
        // A decoder that stopped because the archive could not be read says why in its own words.
        photo.rethrowFailure();
        throw;
    }
    VessaThumbnailExtractor::writeOutput(output, png);
}

}  // namespace kestrune
