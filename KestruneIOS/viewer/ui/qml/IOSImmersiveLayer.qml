import QtQuick
import Kestrune.Ui

// The window's full-screen viewers, one per queued transition, newer ones above older ones. While
// a transition is queued the layer takes every click and wheel, so nothing reaches the grid below;
// otherwise it takes none.
Item {
    id: stack

    required property IOSImmersiveLayerModel viewModel

    enabled: stack.viewModel.takesInput

    // Under the viewers: what their pages leave untaken stops here.
    MouseArea {
        objectName: "viewerLayer.input"
        anchors.fill: parent
        // Qt 6.4's qmllint knows no type for the mouse-button flags.
        acceptedButtons: Qt.AllButtons // qmllint disable type property
        onWheel: (wheel) => { wheel.accepted = true }
    }

    Repeater {
        model: stack.viewModel

        delegate: IOSPhotosImmersiveViewer {
            required property IOSPhotosImmersiveViewerModel viewer

            anchors.fill: parent
            viewModel: viewer
        }
    }
}
