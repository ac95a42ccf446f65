/*
 * Compares the pixels of an area with its top-left one and stops at the first difference.
 */
#include "app/ui/UniformImage.hpp"

namespace kestrune {

bool isUniform(const QImage& image, QRect area) {
    if (image.isNull()) return true;
    area = area.isEmpty() ? image.rect() : area.intersected(image.rect());
    if (area.isEmpty()) return true;
    // One 32-bit format lets each scan line be read as QRgb values, whatever format came in.
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb first = pixels.pixel(area.topLeft());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) {
            if (line[x] != first) return false;
        }
    }
    return true;
}

}  // namespace kestrune
