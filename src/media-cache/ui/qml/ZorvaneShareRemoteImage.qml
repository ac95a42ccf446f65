import QtQuick
import Kestrune.Ui

// An image the server names by URL, such as a person's preview. The caller supplies what shows
// while there is no image (placeholder) and when there cannot be one (failure); this view draws
// no background or frame of its own.
Item {
    id: remoteImage

    required property ZorvaneSharePreviewFetcher shareViewModel
    // Empty for no URL.
    property string url
    // True: fill the space, cropping; false: fit inside it.
    property bool fill: true
    property Component placeholder
    property Component failure
    readonly property ZorvaneShareRemoteImageController preview: controller

    ZorvaneShareRemoteImageController {
        id: controller

        shareViewModel: remoteImage.shareViewModel
        url: remoteImage.url
    }
    ZorvaneSharePreviewImage {
        objectName: "remoteImage.image"
        anchors.fill: parent
        source: controller
        fill: remoteImage.fill
        visible: controller.hasImage
    }
    Loader {
        objectName: "remoteImage.content"
        anchors.fill: parent
        active: !controller.hasImage
        sourceComponent: controller.didFail ? remoteImage.failure : remoteImage.placeholder
    }
}
