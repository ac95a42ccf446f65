#pragma once

#include <QBuffer>
#include <QColor>
#include <QImage>

#include <string>

namespace kestrune::testing {

// A JPEG of one colour, as the server's preview routes answer.
inline std::string solidJpeg(QColor color, int width = 64, int height = 48) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);
    return bytes.toStdString();
}

// A colour of its own for each item number, far enough apart to tell cells apart on screen.
inline QColor itemColor(int number) {
    return QColor::fromHsv((number * 47) % 360, 200, 220);
}

}  // namespace kestrune::testing
