#pragma once

#include <QMarginsF>

namespace kestrune {

// How far content laid out edge to edge must keep off the edges of the window the user sees.
// Desktop windows have no notch or home indicator, and Qt 6.4 offers no insets, so every side is
// zero; callers still take the larger of this and their own layout's inset. Main thread only.
QMarginsF keyWindowSafeAreaInsets();

}  // namespace kestrune
