#pragma once

#include <QImage>
#include <QRect>

namespace kestrune {

// True when every pixel of `area` (the whole image when empty) has one colour, or there is no
// pixel at all: nothing was drawn there.
bool isUniform(const QImage& image, QRect area = {});

}  // namespace kestrune
