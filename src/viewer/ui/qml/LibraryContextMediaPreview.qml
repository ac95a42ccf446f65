import QtQuick
import QtMultimedia
import Kestrune.Ui

// The preview of one library item beside its menu, sized to the picture it shows, made from the
// component the window gives the Photos page, with these inputs:
//   item             the item: a ZorvaneShareItem value handed on from C++, or a map as
//                    zorvaneShareItemFromVariant reads it (required)
//   shareViewModel   the window's sharing model
// Its playback stops, and its files go, when it is hidden or destroyed.
Item {
    id: preview

    required property var item
    property ShareLibrary shareViewModel: null
    // The corners are rounded by a ring in this colour: the frame the preview lies in.
    property color frameColor: Theme.pictureBackground
    readonly property LibraryContextMediaPreviewModel viewModel: previewModel

    objectName: "contextPreview"
    implicitWidth: previewModel.previewWidth
    implicitHeight: previewModel.previewHeight
    clip: true

    LibraryContextMediaPreviewModel {
        id: previewModel
        item: preview.item
        shareViewModel: preview.shareViewModel
        screenWidth: preview.Window.width
        screenHeight: preview.Window.height
        shown: preview.visible
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.pictureBackground
    }
    ZorvaneSharePreviewImage {
        objectName: "contextPreview.cachedImage"
        anchors.fill: parent
        source: previewModel.cachedImage
        fill: false
        visible: previewModel.cachedImage.hasImage
    }
    ZorvaneShareMediaThumbnail {
        objectName: "contextPreview.thumbnail"
        anchors.fill: parent
        visible: !previewModel.cachedImage.hasImage
        item: previewModel.itemMap
        shareViewModel: preview.shareViewModel // qmllint disable type
        thumbnail: false
        fill: false
        backgroundColor: Theme.pictureBackground
    }
    ZorvaneSharePreviewImage {
        objectName: "contextPreview.vessaStill"
        anchors.fill: parent
        source: previewModel.loader.vessaStill
        fill: false
        visible: previewModel.showsVessaStill
    }
    VideoOutput {
        id: videoOutput
        objectName: "contextPreview.video"
        anchors.fill: parent
        fillMode: VideoOutput.PreserveAspectFit
        visible: previewModel.showsPlayer

        Component.onCompleted: previewModel.videoOutput = videoOutput
    }
    RoundedCorners {
        cornerRadius: 22
        background: preview.frameColor
    }
}
