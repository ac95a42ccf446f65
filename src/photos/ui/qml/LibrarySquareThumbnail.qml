import Kestrune.Ui

// A library item's thumbnail as a square as wide as it is placed: the preview fills it, cropped
// at the edges, over a quiet fill that shows until the preview is there. The preview itself, not
// an item around it: a fling makes one for every cell it brings in.
ZorvaneShareMediaThumbnail {
    id: square

    implicitWidth: 100
    implicitHeight: width
    height: width
    thumbnail: true
    fill: true
    // The quiet fill as it shows over the window's background, but opaque: a scrolled frame
    // redraws every cell, and blending each one's translucent fill cost more than the rest of
    // the drawing.
    backgroundColor: Qt.tint(Theme.palette.window, Theme.tertiaryFill)
}
