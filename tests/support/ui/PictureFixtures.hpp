#pragma once

// Real, decodable pictures for tests and benchmarks: Qt encodes the JPEG and PNG, libheif the HEIC.
// The picture has four quarters of four colours, so a decode that turns or mirrors it wrongly
// shows; the JPEG carries an EXIF orientation and, for Live Photo stills, the Apple maker note
// with the content identifier.

// Relative, so that the benchmarks can include it as well.
#include "../LivePhotoFixtures.hpp"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPainter>

#include <libheif/heif.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

namespace kestrune::testing {

enum class Quarter { red, green, blue, yellow, unclear };

inline QColor quarterColor(Quarter quarter) {
    switch (quarter) {
        case Quarter::red: return QColor(220, 40, 40);
        case Quarter::green: return QColor(40, 190, 60);
        case Quarter::blue: return QColor(40, 60, 220);
        case Quarter::yellow: return QColor(235, 215, 40);
        case Quarter::unclear: break;
    }
    return QColor(128, 128, 128);
}

// Stored as: red top left, green top right, blue bottom left, yellow bottom right.
inline QImage quarteredPicture(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    const int w = size.width() / 2, h = size.height() / 2;
    painter.fillRect(0, 0, w, h, quarterColor(Quarter::red));
    painter.fillRect(w, 0, size.width() - w, h, quarterColor(Quarter::green));
    painter.fillRect(0, h, w, size.height() - h, quarterColor(Quarter::blue));
    painter.fillRect(w, h, size.width() - w, size.height() - h, quarterColor(Quarter::yellow));
    return image;
}

// The quarter colour nearest to the pixel, when it is near one (lossy coding blurs them a little).
inline Quarter quarterAt(const QImage& image, QPoint point) {
    const QColor seen = image.pixelColor(point);
    for (const Quarter quarter : {Quarter::red, Quarter::green, Quarter::blue, Quarter::yellow}) {
        const QColor expected = quarterColor(quarter);
        if (std::abs(seen.red() - expected.red()) + std::abs(seen.green() - expected.green()) +
                std::abs(seen.blue() - expected.blue()) < 90) {
            return quarter;
        }
    }
    return Quarter::unclear;
}

// The quarters seen in the middle of each quarter of `image`: top left, top right, bottom left,
// bottom right.
inline std::array<Quarter, 4> quartersOf(const QImage& image) {
    const int x1 = image.width() / 4, x2 = image.width() * 3 / 4;
    const int y1 = image.height() / 4, y2 = image.height() * 3 / 4;
    return {quarterAt(image, {x1, y1}), quarterAt(image, {x2, y1}), quarterAt(image, {x1, y2}),
            quarterAt(image, {x2, y2})};
}

inline Bytes encodedWithQt(const QImage& picture, const char* format, int quality = 92) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, format, quality)) throw std::runtime_error("Qt could not encode the picture");
    const QByteArray data = buffer.data();
    return Bytes(data.begin(), data.end());
}

// EXIF as a TIFF block: IFD0 with Make "Apple", the orientation and a pointer to the EXIF IFD,
// which holds the Apple maker note when there is a content identifier.
inline Bytes exifWithOrientation(int orientation, const std::optional<std::string>& contentIdentifier) {
    using namespace fixture_detail;
    Bytes tiff = {'M', 'M', 0, 42, 0, 0, 0, 8};
    const Bytes make = {'A', 'p', 'p', 'l', 'e', 0};
    // Three entries and Make's six bytes out of line.
    const std::uint32_t exifOffset = 8 + 2 + 3 * 12 + 4 + 6;
    Bytes pointer;
    put32(pointer, exifOffset);
    Bytes turn;
    put16(turn, static_cast<std::uint32_t>(orientation));
    append(tiff, ifd({{0x010F, 2, static_cast<std::uint32_t>(make.size()), make}, {0x0112, 3, 1, turn},
                      {0x8769, 4, 1, pointer}},
                     8, true));
    std::vector<IfdEntry> exif;
    if (contentIdentifier) {
        const Bytes note = appleMakerNote(contentIdentifier);
        exif.push_back({0x927C, 7, static_cast<std::uint32_t>(note.size()), note});
    }
    append(tiff, ifd(exif, exifOffset, true));
    return tiff;
}

// A JPEG of `picture` as stored, with an EXIF orientation (1 to 8) telling how to show it.
inline Bytes jpegPicture(const QImage& picture, int orientation = 1,
                         const std::optional<std::string>& contentIdentifier = std::nullopt) {
    using namespace fixture_detail;
    Bytes jpeg = encodedWithQt(picture, "JPEG");
    Bytes app1 = {0xFF, 0xE1};
    Bytes payload = {'E', 'x', 'i', 'f', 0, 0};
    append(payload, exifWithOrientation(orientation, contentIdentifier));
    put16(app1, static_cast<std::uint32_t>(payload.size() + 2));
    append(app1, payload);
    // After the JFIF segment Qt writes first, where cameras put theirs too.
    std::size_t at = 2;
    if (jpeg.size() > 6 && jpeg[2] == 0xFF && jpeg[3] == 0xE0) at = 4 + ((std::size_t(jpeg[4]) << 8) | jpeg[5]);
    jpeg.insert(jpeg.begin() + static_cast<std::ptrdiff_t>(at), app1.begin(), app1.end());
    return jpeg;
}

inline Bytes pngPicture(const QImage& picture) { return encodedWithQt(picture, "PNG"); }

// The file libheif writes of `context`, in memory.
inline Bytes writtenHeif(heif_context* context) {
    Bytes out;
    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = [](heif_context*, const void* data, size_t size, void* user) {
        auto* bytes = static_cast<Bytes*>(user);
        bytes->insert(bytes->end(), static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
        return heif_error{heif_error_Ok, heif_suberror_Unspecified, "Success"};
    };
    const heif_error error = heif_context_write(context, &writer, &out);
    if (error.code != heif_error_Ok) throw std::runtime_error(std::string("libheif: ") + error.message);
    return out;
}

// A HEIC of `picture` as stored, turned for showing by irot/imir as `orientation` (1 to 8) says,
// with an embedded thumbnail that fits `thumbnailBox` when one is given: of `picture`, or of
// `thumbnailPicture` so that a test can tell which one a decoder showed.
inline Bytes heicPicture(const QImage& picture, int orientation = 1, int thumbnailBox = 0,
                         const std::optional<QImage>& thumbnailPicture = std::nullopt) {
    struct Library {
        Library() { heif_init(nullptr); }
        ~Library() { heif_deinit(); }
    } library;
    struct Cleanup {
        heif_context* context = heif_context_alloc();
        heif_encoder* encoder = nullptr;
        heif_image* image = nullptr;
        heif_encoding_options* options = heif_encoding_options_alloc();
        ~Cleanup() {
            heif_encoding_options_free(options);
            if (image) heif_image_release(image);
            if (encoder) heif_encoder_release(encoder);
            heif_context_free(context);
        }
    } heif;
    const auto check = [](heif_error error) {
        if (error.code != heif_error_Ok) throw std::runtime_error(std::string("libheif: ") + error.message);
    };
    check(heif_context_get_encoder_for_format(heif.context, heif_compression_HEVC, &heif.encoder));
    check(heif_encoder_set_lossy_quality(heif.encoder, 90));
    const auto toHeif = [&](const QImage& source) {
        const QImage rgb = source.convertToFormat(QImage::Format_RGB888);
        heif_image* image = nullptr;
        check(heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image));
        check(heif_image_add_plane(image, heif_channel_interleaved, rgb.width(), rgb.height(), 8));
        int stride = 0;
        std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        for (int y = 0; y < rgb.height(); ++y) {
            std::memcpy(plane + y * stride, rgb.constScanLine(y), static_cast<std::size_t>(rgb.width()) * 3);
        }
        return image;
    };
    heif.image = toHeif(picture);
    heif.options->image_orientation = static_cast<heif_orientation>(orientation);
    heif_image_handle* handle = nullptr;
    check(heif_context_encode_image(heif.context, heif.image, heif.encoder, heif.options, &handle));
    if (thumbnailBox > 0) {
        heif_image* source = thumbnailPicture ? toHeif(*thumbnailPicture) : heif.image;
        heif_image_handle* thumbnail = nullptr;
        const heif_error error = heif_context_encode_thumbnail(heif.context, source, handle, heif.encoder,
                                                               heif.options, thumbnailBox, &thumbnail);
        if (source != heif.image) heif_image_release(source);
        if (thumbnail) heif_image_handle_release(thumbnail);
        check(error);
    }
    heif_image_handle_release(handle);
    return writtenHeif(heif.context);
}

}  // namespace kestrune::testing
