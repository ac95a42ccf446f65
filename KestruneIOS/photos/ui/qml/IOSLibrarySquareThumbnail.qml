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
    // background is the one fill: the fill is translucent, so a second one under it would show
    // darker and cost every drawn frame a second blend.

    ZorvaneShareMediaThumbnail {
        objectName: "squareThumbnail.preview"
        anchors.fill: parent
        item: square.item
        shareViewModel: square.shareViewModel
        thumbnail: true
        fill: true
        backgroundColor: Theme.tertiaryFill
    }
}
