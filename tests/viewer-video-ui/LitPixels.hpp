#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

namespace kestrune::testing {

// The share of `area` of the shot that is lit: a movie's frame or a picture, not the black under it.
inline double litShare(const QImage& shot, const QRect& area) {
    const QImage pixels = shot.convertToFormat(QImage::Format_RGB32);
    const QRect inside = area.intersected(pixels.rect());
    int lit = 0;
    int seen = 0;
    for (int y = inside.top(); y < inside.bottom(); y += 3) {
        for (int x = inside.left(); x < inside.right(); x += 3, ++seen) lit += qGray(pixels.pixel(x, y)) > 24;
    }
    return seen ? double(lit) / seen : 0;
}

}  // namespace kestrune::testing
