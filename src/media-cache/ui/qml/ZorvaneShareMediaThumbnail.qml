import QtQuick
import QtQuick.Controls.impl
import Kestrune.Ui

// The preview of one library item: the grid's square cells ask for the thumbnail filling the
// cell, the viewer for the presentation preview fitted on black. While there is no image, the
// item's placeholder symbol shows, brighter and with a warning mark after a failed load.
Item {
    id: thumbnailView

    required property ZorvaneSharePreviewFetcher shareViewModel
    // As zorvaneShareItemFromVariant reads it: id, kind, name, originalName, mime, size, previewRevision.
    required property var item
    property bool thumbnail: true
    // True: fill the frame, cropping; false: fit inside it.
    property bool fill: true
    property color backgroundColor: "transparent"
    // Above 0: the thumbnail is decoded for a square of this side rather than at its own size;
    // see ZorvaneDiskCachedSharePreview.
    property real decodeSide: 0
    readonly property ZorvaneDiskCachedSharePreview preview: controller

    clip: true

    ZorvaneDiskCachedSharePreview {
        id: controller

        shareViewModel: thumbnailView.shareViewModel
        item: thumbnailView.item
        thumbnail: thumbnailView.thumbnail
        decodeSide: thumbnailView.decodeSide
    }
    Rectangle {
        anchors.fill: parent
        color: thumbnailView.backgroundColor
    }
    ZorvaneSharePreviewImage {
        objectName: "mediaThumbnail.image"
        anchors.fill: parent
        source: controller
        fill: thumbnailView.fill
        visible: controller.hasImage
    }
    Image {
        id: placeholder
        objectName: "mediaThumbnail.placeholder"
        anchors.centerIn: parent
        visible: !controller.hasImage
        // A symbol's size, not the frame's: a third of a small cell, at most 64.
        width: Math.min(64, Math.max(12, Math.min(thumbnailView.width, thumbnailView.height) * 0.3))
        height: width
        mipmap: true
        source: "qrc:/Kestrune/Ui/" + controller.placeholderSystemImage + ".svg"
        opacity: controller.placeholderOpacity
    }
    // Made only for a failed preview: a fling makes a thumbnail for every cell it brings in.
    Loader {
        id: failureMark
        objectName: "mediaThumbnail.failure"
        anchors.horizontalCenter: placeholder.right
        anchors.verticalCenter: placeholder.bottom
        width: Math.max(10, placeholder.width * 0.55)
        height: width
        active: controller.showsFailure
        visible: controller.showsFailure

        sourceComponent: IconImage {
            source: "qrc:/Kestrune/Ui/exclamationmark.triangle.fill.svg"
            // Drawn sharp at twice the size; Qt 6.4's linter knows no size type.
            sourceSize: Qt.size(failureMark.width * 2, failureMark.height * 2) // qmllint disable type property unqualified
            color: Theme.error
        }
    }
}
