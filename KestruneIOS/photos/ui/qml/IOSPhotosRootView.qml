import QtQuick
import QtQuick.Controls
import Kestrune.Ui

// The Photos page: the signed-in library, or, while no session is connected, the way to connect.
Item {
    id: root

    required property IOSPhotosRootModel viewModel

    readonly property bool connected: root.viewModel.shareModel.isConnected

    // The viewer's fallback origin is centred in this area.
    // The loader sizes the page before it hands over the model.
    function reportSize() {
        if (root.viewModel)
            root.viewModel.setContentArea(root.width, root.height);
    }
    onWidthChanged: reportSize()
    onHeightChanged: reportSize()
    Component.onCompleted: reportSize()

    Item {
        objectName: "photos.library"
        anchors.fill: parent
        visible: root.connected

        IOSPhotosGrid {
            id: grid
            objectName: "photos.gridArea"
            anchors.fill: parent
            focus: true
            viewModel: root.viewModel
        }
        BusyIndicator {
            objectName: "photos.loading"
            anchors.centerIn: parent
            running: root.viewModel.showsFirstLoad
            visible: running
        }
        Label {
            objectName: "photos.empty"
            anchors.centerIn: parent
            text: "No photos to show."
            opacity: 0.7
            visible: root.viewModel.showsEmptyLibrary
        }
    }

    // While no session is connected: the restore under way, a retry, or signing in.
    IOSLibraryConnectView {
        objectName: "photos.connect"
        anchors.fill: parent
        visible: !root.connected
        shareModel: root.viewModel.shareModel
        onSignInRequested: root.viewModel.requestSignIn()
    }
}
