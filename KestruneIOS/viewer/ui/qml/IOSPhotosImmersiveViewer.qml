import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import Kestrune.Ui

// One full-screen viewer: its pages filling it, and over them the chrome, which shows and takes
// input only while the bridge says so.
Item {
    id: viewer

    required property IOSPhotosImmersiveViewerModel viewModel
    readonly property IOSImmersiveBridge bridge: viewer.viewModel.bridge

    objectName: "viewer." + viewer.viewModel.context.instanceID
    z: viewer.viewModel.z
    enabled: viewer.viewModel.interactive
    opacity: viewer.viewModel.leaving ? 0 : 1

    Behavior on opacity {
        NumberAnimation { duration: viewer.viewModel.fadeDuration }
    }

    IOSImmersivePageHost {
        objectName: "viewer.host"
        anchors.fill: parent
        context: viewer.viewModel.context
    }

    Item {
        id: chrome

        objectName: "viewer.chrome"
        anchors.fill: parent
        opacity: viewer.bridge.chromeVisible ? 1 : 0
        // Hidden, it lets every click through to the pages.
        enabled: viewer.bridge.chromeVisible

        Behavior on opacity {
            // Qt 6.4's qmllint knows neither an animation's easing group nor the Easing type.
            NumberAnimation {
                duration: 140
                easing.type: Easing.InOutQuad // qmllint disable type property unqualified
            }
        }

        AbstractButton {
            id: back

            objectName: "viewer.back"
            x: 18
            y: 30
            width: 44
            height: 44
            Accessible.name: "Back"
            onClicked: viewer.bridge.dismiss()

            background: Rectangle {
                radius: width / 2
                color: Theme.mediaShade
                opacity: back.down ? 0.7 : 1
            }
            contentItem: Item {
                IconImage {
                    anchors.centerIn: parent
                    width: 18
                    height: 18
                    source: "chevron.left.svg"
                    color: Theme.mediaForeground
                }
            }
        }

        // Where the video transport goes, above the bottom bar's place.
        Item {
            objectName: "viewer.transportSlot"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.leftMargin: 18
            anchors.rightMargin: 18
            anchors.bottomMargin: 12 + 50 + 22
            height: 38
            visible: viewer.viewModel.showsVideoTransport

            IOSImmersiveVideoTransport {
                objectName: "viewer.transport"
                anchors.fill: parent
                model: viewer.viewModel.transport
            }
        }
    }
}
