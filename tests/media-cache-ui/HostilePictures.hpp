#pragma once

// Small files that cost a decoder far more memory than their size, made at test time: each one is
// a few kilobytes and would take from 80 MB to gigabytes if decoded as it asks.

#include "PreviewBytesFixtures.hpp"

#include "support/TemporaryDirectory.hpp"
#include "support/ui/PictureFixtures.hpp"

#include <QBuffer>
#include <QByteArray>
#include <QImageWriter>

#include <libheif/heif.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrune::testing {

namespace hostile_detail {

inline std::uint32_t crc32Of(const Bytes& bytes) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> entries{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
        return entries;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const std::uint8_t byte : bytes) crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

inline void putLittle32(Bytes& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(value >> (8 * i)));
}

// `raw` as a gzip file: qCompress's deflate stream between gzip's own header and trailer.
inline Bytes gzipped(const Bytes& raw) {
    const QByteArray zlib = qCompress(raw.data(), qsizetype(raw.size()), 9);
    // qCompress writes the length (4 bytes), then zlib's header (2 bytes), the deflate stream
    // and an Adler-32 (4 bytes).
    const std::array<std::uint8_t, 10> header = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 2, 0xFF};
    Bytes gz(header.size() + std::size_t(zlib.size() - 10));
    std::copy(header.begin(), header.end(), gz.begin());
    std::copy(zlib.begin() + 6, zlib.end() - 4, gz.begin() + std::ptrdiff_t(header.size()));
    putLittle32(gz, crc32Of(raw));
    putLittle32(gz, std::uint32_t(raw.size()));
    return gz;
}

}  // namespace hostile_detail

// A compressed SVG of a small picture drawn with `shapes` shapes: some 47 kB for the default,
// which Qt's SVG reader turns into some 170 MB of document merely to tell its size.
inline Bytes compressedSvg(int shapes = 400'000) {
    std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'>";
    for (int i = 0; i < shapes; ++i) svg += "<rect x='1' y='1' width='1' height='1'/>";
    svg += "</svg>";
    return hostile_detail::gzipped(Bytes(svg.begin(), svg.end()));
}

// An LZW TIFF of 5000 × 4000 white pixels: some 60 kB that decode to 80 MB.
inline Bytes whiteTiff() {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "tiff");
    writer.setCompression(1);
    if (!writer.write(filled(QSize(5000, 4000), Qt::white))) throw std::runtime_error("Qt could not write the TIFF");
    return Bytes(buffer.data().begin(), buffer.data().end());
}

// The greys of the HEIC below: its picture's, and its thumbnail's, far lighter.
constexpr int kPictureGrey = 110;
constexpr int kThumbnailGrey = 235;

// A HEIC of a grey 64 × 64 picture whose "thumbnail" is a far lighter one of 8192 × 4320: under
// 9 kB, and 35 million pixels to decode.
inline Bytes heicWithHugeThumbnail() {
    struct Library {
        Library() { heif_init(nullptr); }
        ~Library() { heif_deinit(); }
    } library;
    struct Cleanup {
        heif_context* context = heif_context_alloc();
        heif_encoder* encoder = nullptr;
        std::vector<heif_image*> images;
        std::vector<heif_image_handle*> handles;
        ~Cleanup() {
            for (auto* handle : handles) heif_image_handle_release(handle);
            for (auto* image : images) heif_image_release(image);
            if (encoder) heif_encoder_release(encoder);
            heif_context_free(context);
        }
    } heif;
    const auto check = [](heif_error error) {
        if (error.code != heif_error_Ok) throw std::runtime_error(std::string("libheif: ") + error.message);
    };
    check(heif_context_get_encoder_for_format(heif.context, heif_compression_HEVC, &heif.encoder));
    check(heif_encoder_set_lossy_quality(heif.encoder, 50));
    // The encoder's quickest settings: the huge picture is one flat grey.
    check(heif_encoder_set_parameter_string(heif.encoder, "preset", "ultrafast"));
    // Straight YCbCr planes of one grey, so that no colour conversion doubles the huge one.
    const auto grey = [&](int width, int height, int luma) {
        heif_image* image = nullptr;
        check(heif_image_create(width, height, heif_colorspace_YCbCr, heif_chroma_420, &image));
        heif.images.push_back(image);
        const std::array<std::pair<heif_channel, int>, 3> planes = {
            {{heif_channel_Y, luma}, {heif_channel_Cb, 128}, {heif_channel_Cr, 128}}};
        for (const auto& [channel, value] : planes) {
            const bool luminance = channel == heif_channel_Y;
            check(heif_image_add_plane(image, channel, luminance ? width : (width + 1) / 2,
                                       luminance ? height : (height + 1) / 2, 8));
            int stride = 0;
            std::uint8_t* plane = heif_image_get_plane(image, channel, &stride);
            std::memset(plane, value, std::size_t(stride) * std::size_t(heif_image_get_height(image, channel)));
        }
        return image;
    };
    heif_image_handle* picture = nullptr;
    check(heif_context_encode_image(heif.context, grey(64, 64, kPictureGrey), heif.encoder, nullptr, &picture));
    heif.handles.push_back(picture);
    // libheif scales a thumbnail to fit the box: a box a little smaller than the source gives
    // 8192 × 4320. (heif_context_assign_thumbnail would link the two the wrong way round.)
    heif_image_handle* thumbnail = nullptr;
    check(heif_context_encode_thumbnail(heif.context, grey(8194, 4322, kThumbnailGrey), picture, heif.encoder, nullptr,
                                        8192, &thumbnail));
    if (!thumbnail) throw std::runtime_error("libheif made no thumbnail");
    heif.handles.push_back(thumbnail);
    return writtenHeif(heif.context);
}

// A phone camera's HEIC (a 4032 × 3024 picture in 512-pixel tiles) whose grid record names a
// canvas of 8192 × 8192 instead: libheif would draw 67 million pixels for it. Nothing when the
// shared samples are absent.
inline std::optional<Bytes> heicWithHugeGridCanvas() {
    const auto folder = sharedFixtures("livephoto-real");
    if (!folder) return std::nullopt;
    Bytes bytes = readFile(*folder / "mde-IMG_1034.heic");
    // Its grid record is the whole of its item data box: version, flags (16-bit sizes), rows − 1,
    // columns − 1, width, height.
    const std::string idat = "idat";
    const auto found = std::search(bytes.begin(), bytes.end(), idat.begin(), idat.end());
    if (found == bytes.end() || bytes.end() - found < 12 || found[-1] != 16 || found[5] != 0) {
        throw std::runtime_error("the sample's grid record is not where it was");
    }
    for (int i = 0; i < 4; ++i) found[8 + i] = std::uint8_t(i % 2 == 0 ? 0x20 : 0x00);
    return bytes;
}

struct HostilePicture {
    const char* name;
    Bytes bytes;
    // The picture's properties are all the check reads; they are sound in these two.
    bool passesCheck = false;
    // A picture whose thumbnail is dropped: it decodes as its own grey 64 × 64 pixels.
    bool showsOwnPicture = false;
};

// The files above, and the PNG and JPEGs whose headers declare more than the decoders accept.
inline std::vector<HostilePicture> hostilePictures() {
    std::vector<HostilePicture> pictures = {
        {"compressed SVG", compressedSvg()},
        {"TIFF", whiteTiff()},
        {"HEIC with a thumbnail of 8192 × 4320", heicWithHugeThumbnail(), true, true},
        // Quality 0 is zlib's strongest compression: some 20 kB.
        {"PNG of 12,000 × 12,000",
         encodedWithQt(filled(QSize(12000, 12000), Qt::white, QImage::Format_Mono), "PNG", 0)},
        {"JPEG declaring 65,500 × 65,500", jpegDeclaring(65500, 65500)},
        // libjpeg keeps its coefficients at full size even for an eighth: 800 MB.
        {"progressive JPEG declaring 20,000 × 20,000", jpegWithFrameSize(jpegOf(greyPicture(), true), 20000, 20000)},
    };
    if (auto grid = heicWithHugeGridCanvas()) {
        pictures.push_back({"HEIC whose grid names a canvas of 8192 × 8192", std::move(*grid), true});
    }
    return pictures;
}

}  // namespace kestrune::testing
