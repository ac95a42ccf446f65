#pragma once

#include "support/ui/PictureBombs.hpp"
#include "support/ui/PictureFixtures.hpp"

#include <QBuffer>
#include <QImage>

#include <cstdint>
#include <string>
#include <vector>

namespace kestrune::testing {

inline QImage filled(QSize size, QColor colour, QImage::Format format = QImage::Format_RGB32) {
    QImage image(size, format);
    image.fill(colour);
    return image;
}

// A small JPEG whose frame header declares `width` × `height`: readable properties, no such pixels.
inline Bytes jpegDeclaring(int width, int height) {
    return jpegWithFrameSize(encodedWithQt(filled(QSize(16, 16), Qt::red), "JPEG"), width, height);
}

// A PNG whose header reads fine but whose pixel data is damaged: it passes a properties check and
// fails to decode.
inline Bytes pngWithDamagedPixels(QSize size) {
    QImage noise(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) noise.setPixel(x, y, qRgb((x * 37) & 255, (y * 91) & 255, (x * y) & 255));
    }
    Bytes png = encodedWithQt(noise, "PNG");
    const std::string idat = "IDAT";
    const auto found = std::search(png.begin(), png.end(), idat.begin(), idat.end());
    for (auto at = found + 8; at < png.end() - 16 && at < found + 200; ++at) *at ^= 0x5A;
    return png;
}

inline Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }
inline std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace kestrune::testing
