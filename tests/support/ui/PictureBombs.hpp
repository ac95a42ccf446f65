#pragma once

// Pictures whose headers declare far more pixels than they hold, made at test time from small
// real ones: a few hundred bytes each that a decoder taking them at their word would spend
// gigabytes on. Progressive JPEG is the worst: libjpeg keeps every coefficient of the whole picture
// even when it decodes at an eighth.

#include "support/ui/PictureFixtures.hpp"

#include <QBuffer>
#include <QImageWriter>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrune::testing {

// `jpeg` with its frame header (SOF0 or SOF2) saying `width` × `height`.
inline Bytes jpegWithFrameSize(Bytes jpeg, int width, int height) {
    for (std::size_t at = 2; at + 9 < jpeg.size();) {
        const std::uint8_t marker = jpeg[at + 1];
        const std::size_t length = (std::size_t(jpeg[at + 2]) << 8) | jpeg[at + 3];
        if (marker == 0xC0 || marker == 0xC2) {
            jpeg[at + 5] = std::uint8_t(height >> 8);
            jpeg[at + 6] = std::uint8_t(height);
            jpeg[at + 7] = std::uint8_t(width >> 8);
            jpeg[at + 8] = std::uint8_t(width);
            return jpeg;
        }
        at += 2 + length;
    }
    throw std::runtime_error("the JPEG has no frame header");
}

// A small JPEG of `picture`, baseline or progressive.
inline Bytes jpegOf(const QImage& picture, bool progressive) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(progressive);
    if (!writer.write(picture)) throw std::runtime_error("Qt could not write the JPEG");
    return Bytes(buffer.data().begin(), buffer.data().end());
}

// `webp` (a lossless one, or one with the extended header that transparency brings) with its
// header saying `width` × `height`: the canvas for the extended header, the bitstream's own
// otherwise.
inline Bytes webpWithSize(Bytes webp, int width, int height) {
    const std::string chunk(webp.begin() + 12, webp.begin() + 16);
    if (chunk == "VP8X") {
        for (int i = 0; i < 3; ++i) {
            webp[24 + i] = std::uint8_t((width - 1) >> (8 * i));
            webp[27 + i] = std::uint8_t((height - 1) >> (8 * i));
        }
    } else if (chunk == "VP8L") {
        // After the signature byte: 14 bits of width − 1, 14 of height − 1, then alpha and version.
        std::uint32_t bits = webp[21] | std::uint32_t(webp[22]) << 8 | std::uint32_t(webp[23]) << 16 |
                             std::uint32_t(webp[24]) << 24;
        bits = (bits & 0xF0000000u) | std::uint32_t(width - 1) | std::uint32_t(height - 1) << 14;
        for (int i = 0; i < 4; ++i) webp[21 + i] = std::uint8_t(bits >> (8 * i));
    } else {
        throw std::runtime_error("unexpected WebP chunk " + chunk);
    }
    return webp;
}

// `heic` (from heicPicture, no thumbnail) with its picture's ispe saying `width` × `height`.
inline Bytes heicWithDeclaredSize(Bytes heic, std::uint32_t width, std::uint32_t height) {
    const std::string ispe = "ispe";
    const auto found = std::search(heic.begin(), heic.end(), ispe.begin(), ispe.end());
    if (found == heic.end() || heic.end() - found < 16) throw std::runtime_error("the HEIC has no ispe");
    // After the type: version and flags, then width and height.
    for (int i = 0; i < 4; ++i) {
        found[8 + i] = std::uint8_t(width >> (24 - 8 * i));
        found[12 + i] = std::uint8_t(height >> (24 - 8 * i));
    }
    return heic;
}

// A small grey picture: its JPEG has one component.
inline QImage greyPicture() {
    QImage grey(16, 16, QImage::Format_Grayscale8);
    grey.fill(128);
    return grey;
}

struct PictureBomb {
    const char* name;
    Bytes bytes;
};

// One or two of each format the decoder reads.
inline std::vector<PictureBomb> pictureBombs() {
    const QImage grey = greyPicture();
    const QImage colour = quarteredPicture(QSize(16, 16));
    QImage seeThrough(16, 16, QImage::Format_ARGB32);
    seeThrough.fill(qRgba(200, 40, 40, 100));
    QImage white(12000, 12000, QImage::Format_Mono);
    white.fill(1);
    return {
        {"progressive grey JPEG of 46,000 × 46,000", jpegWithFrameSize(jpegOf(grey, true), 46000, 46000)},
        {"progressive colour JPEG of 20,000 × 20,000", jpegWithFrameSize(jpegOf(colour, true), 20000, 20000)},
        {"baseline JPEG of 65,000 × 65,000", jpegWithFrameSize(jpegOf(colour, false), 65000, 65000)},
        // Quality 0 is zlib's strongest compression: some 20 kB of real pixel rows.
        {"PNG of 12,000 × 12,000", encodedWithQt(white, "PNG", 0)},
        {"lossless WebP of 16,383 × 16,383", webpWithSize(encodedWithQt(colour, "WEBP", 100), 16383, 16383)},
        {"WebP whose extended header names a canvas of 16,000 × 16,000",
         webpWithSize(encodedWithQt(seeThrough, "WEBP", 80), 16000, 16000)},
        {"HEIC declaring 20,000 × 20,000", heicWithDeclaredSize(heicPicture(colour), 20000, 20000)},
    };
}

}  // namespace kestrune::testing
