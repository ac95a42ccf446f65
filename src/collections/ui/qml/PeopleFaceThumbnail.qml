import QtQuick
import Kestrune.Ui

// A person's portrait, cut around the face from the cover's full preview once it has loaded;
// until then the cover's thumbnail, the person's preview image or a placeholder. It fills the
// frame it is given; the caller sizes and clips it.
Item {
    id: faceThumbnail

    required property ZorvaneSharePreviewFetcher shareViewModel
    // As zorvaneLibraryPersonFromVariant reads it.
    required property var person
    readonly property PeopleFaceThumbnailController controller: controller

    clip: true

    PeopleFaceThumbnailController {
        id: controller

        shareViewModel: faceThumbnail.shareViewModel
        person: faceThumbnail.person
    }
    Component {
        id: placeholderView

        Rectangle {
            objectName: "faceThumbnail.placeholder"
            color: Theme.tertiaryFill

            Image {
                anchors.centerIn: parent
                width: Math.min(40, Math.max(12, Math.min(parent.width, parent.height) * 0.3))
                height: width
                mipmap: true
                source: "qrc:/Kestrune/Ui/person.crop.rectangle.svg"
                opacity: 0.6
            }
        }
    }
    // Qt 6.4's linter does not see this file's ids from inside the two components below, whose
    // views have required properties; they are there.
    Component {
        id: cover

        ZorvaneShareMediaThumbnail {
            objectName: "faceThumbnail.cover"
            shareViewModel: faceThumbnail.shareViewModel // qmllint disable unqualified
            item: controller.coverItem // qmllint disable unqualified
            backgroundColor: Theme.tertiaryFill
        }
    }
    Component {
        id: remote

        ZorvaneShareRemoteImage {
            objectName: "faceThumbnail.remote"
            shareViewModel: faceThumbnail.shareViewModel // qmllint disable unqualified
            url: controller.previewURL // qmllint disable unqualified
            placeholder: placeholderView // qmllint disable unqualified
            failure: placeholderView // qmllint disable unqualified
        }
    }
    Loader {
        anchors.fill: parent
        sourceComponent: controller.shown === PeopleFaceThumbnailController.CoverItem ? cover
            : controller.shown === PeopleFaceThumbnailController.PreviewURL ? remote
            : controller.shown === PeopleFaceThumbnailController.Placeholder ? placeholderView
            : null
    }
    ZorvaneSharePreviewImage {
        objectName: "faceThumbnail.portrait"
        anchors.fill: parent
        source: controller
        visible: controller.hasImage
    }
}
