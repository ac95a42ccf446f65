import QtQuick
import Kestrune.Ui

// A library item's thumbnail as a square as wide as it is placed: the preview fills it, cropped
// at the edges, over a quiet fill that shows until the preview is there.
Item {
    id: square

    required property var item
    required property ZorvaneSharePreviewFetcher shareViewModel

    implicitWidth: 100
    implicitHeight: width
    height: width
    // The preview crops itself to the square; a clip here too would cost every frame again. Its
    // background is the one fill, drawn as the translucent quiet fill shows over the window's
    // background but opaque: a scrolled frame redraws every cell, and blending each one's fill
    // cost more than the rest of the drawing.

    ZorvaneShareMediaThumbnail {
        objectName: "squareThumbnail.preview"
        anchors.fill: parent
        item: square.item
        shareViewModel: square.shareViewModel
        thumbnail: true
        fill: true
        backgroundColor: Qt.tint(Theme.palette.window, Theme.tertiaryFill)
    }
}
